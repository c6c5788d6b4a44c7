// The toolkit's widgets behind the controls, for the layer itself and for tests that drive
// the window as a user would.
#pragma once

#include <QPointer>
#include <QWidget>

namespace forms {

class TControl;

struct Native {
    explicit Native(QWidget* w, QWidget* children = nullptr)
        : widget(w), container(children ? children : w)
    {
    }
    ~Native() { delete widget.data(); }
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;

    QPointer<QWidget> widget;     // the control itself (the top-level window for a form)
    QPointer<QWidget> container;  // where child controls go
};

QWidget* WidgetOf(const TControl& control);

}  // namespace forms
