#include "controls.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>

#include "application.h"
#include "native.h"
#include "uithread.h"

namespace forms {
namespace {

QString ToQt(const std::string& text) { return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size())); }
std::string FromQt(const QString& text) { return text.toLocal8Bit().toStdString(); }

template <class W>
W* As(const TControl& control)
{
    return static_cast<W*>(control.native().widget.data());
}

// Grows the form's client area to hold every control, so that a smaller window scrolls.
void FitClientArea(TWinControl* parent)
{
    if (!dynamic_cast<TForm*>(parent)) return;
    int right = 0;
    int bottom = 0;
    for (TControl* c : parent->Controls()) {
        right = std::max(right, c->Left() + c->Width());
        bottom = std::max(bottom, c->Top() + c->Height());
    }
    parent->native().container->setMinimumSize(right, bottom);
}

}  // namespace

QWidget* WidgetOf(const TControl& control) { return control.native().widget.data(); }

// ---------------------------------------------------------------------------------------------

TControl::TControl(TComponent* owner, std::unique_ptr<Native> native)
    : TComponent(owner), native_(std::move(native))
{
}

TControl::TControl(TComponent* owner) : TControl(owner, std::make_unique<Native>(new QWidget)) {}

TControl::~TControl()
{
    if (parent_) std::erase(parent_->controls_, this);
}

TWinControl::~TWinControl()
{
    for (TControl* child : controls_) child->parent_ = nullptr;
}

void TControl::SetName(const std::string& name)
{
    TComponent::SetName(name);
    native_->widget->setObjectName(QString::fromStdString(name));
}

void TControl::SetParent(TWinControl* parent)
{
    if (parent_) std::erase(parent_->controls_, this);
    parent_ = parent;
    if (!parent) {
        native_->widget->setParent(nullptr);
        return;
    }
    parent->controls_.push_back(this);
    native_->widget->setParent(parent->native().container);
    native_->widget->show();
    FitClientArea(parent);
}

void TControl::SetBounds(int left, int top, int width, int height)
{
    native_->widget->setGeometry(left, top, width, height);
    if (parent_) FitClientArea(parent_);
}

int TControl::Left() const { return native_->widget->x(); }
int TControl::Top() const { return native_->widget->y(); }
int TControl::Width() const { return native_->widget->width(); }
int TControl::Height() const { return native_->widget->height(); }

std::string TStrings::Text() const
{
    std::string text;
    for (int i = 0; i < Count(); ++i) text += (*this)[i] + "\n";
    return text;
}

// ---------------------------------------------------------------------------------------------

TLabel::TLabel(TComponent* owner) : TControl(owner, std::make_unique<Native>(new QLabel))
{
    // Captions are shown as plain text, whatever a file name or a tool's answer holds.
    As<QLabel>(*this)->setTextFormat(Qt::PlainText);
}

void TLabel::SetCaption(const std::string& caption)
{
    auto* label = As<QLabel>(*this);
    label->setText(ToQt(caption));
    if (autoSize_) label->resize(label->sizeHint());
}

std::string TLabel::Caption() const { return FromQt(As<QLabel>(*this)->text()); }

void TLabel::SetAutoSize(bool autoSize)
{
    autoSize_ = autoSize;
    if (autoSize_) As<QLabel>(*this)->resize(As<QLabel>(*this)->sizeHint());
}

void TLabel::SetFontColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    auto* label = As<QLabel>(*this);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(red, green, blue));
    label->setPalette(palette);
}

TStaticText::TStaticText(TComponent* owner) : TControl(owner, std::make_unique<Native>(new QLabel))
{
    As<QLabel>(*this)->setTextFormat(Qt::PlainText);
}

void TStaticText::SetCaption(const std::string& caption) { As<QLabel>(*this)->setText(ToQt(caption)); }
std::string TStaticText::Caption() const { return FromQt(As<QLabel>(*this)->text()); }

// ---------------------------------------------------------------------------------------------

TButton::TButton(TComponent* owner) : TControl(owner, std::make_unique<Native>(new QPushButton))
{
    auto* button = As<QPushButton>(*this);
    // Enter (Return or the keypad's) clicks a focused button, as Space does; outside a dialog
    // Qt's buttons take only Space unless they are auto-default.
    button->setAutoDefault(true);
    QObject::connect(button, &QPushButton::clicked, [this] { uithread::Fire(OnClick, this); });
}

void TButton::SetCaption(const std::string& caption) { As<QPushButton>(*this)->setText(ToQt(caption)); }
std::string TButton::Caption() const { return FromQt(As<QPushButton>(*this)->text()); }

TEdit::TEdit(TComponent* owner) : TControl(owner, std::make_unique<Native>(new QLineEdit)) {}

void TEdit::SetText(const std::string& text)
{
    auto* edit = As<QLineEdit>(*this);
    edit->setText(ToQt(text));
    // Text put into the box shows from its beginning; Qt leaves the cursor, and the view, at its end.
    edit->setCursorPosition(0);
}
std::string TEdit::Text() const { return FromQt(As<QLineEdit>(*this)->text()); }

void TEdit::SetCtl3D(bool ctl3d)
{
    As<QLineEdit>(*this)->setStyleSheet(
        ctl3d ? QString() : QStringLiteral("QLineEdit { border: 1px solid palette(dark); background: palette(base); }"));
}

// ---------------------------------------------------------------------------------------------

namespace {

class ComboItems final : public TStrings {
public:
    explicit ComboItems(QComboBox* box) : box_(box) {}
    void Add(const std::string& text) override { box_->addItem(ToQt(text)); }
    void Clear() override { box_->clear(); }
    int Count() const override { return box_->count(); }
    std::string operator[](int index) const override { return FromQt(box_->itemText(index)); }

private:
    QComboBox* box_;
};

// The application's style, except that a list drops down below its box and shows
// DropDownCount entries at a time: some styles (Fusion's) open a menu-like list laid over the
// box instead, showing every entry whatever the count.
class ListBelowBoxStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

QStyle* ListStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = new ListBelowBoxStyle;
        style->setParent(qApp);
    }
    return style;
}

}  // namespace

TComboBox::TComboBox(TComponent* owner)
    : TControl(owner, std::make_unique<Native>(new QComboBox)),
      items_(std::make_unique<ComboItems>(As<QComboBox>(*this)))
{
    auto* box = As<QComboBox>(*this);
    box->setEditable(false);
    box->setStyle(ListStyle());
    // activated, unlike currentIndexChanged, comes from the user's choice only.
    QObject::connect(box, &QComboBox::activated, [this](int) { uithread::Fire(OnChange, this); });
}

TComboBox::~TComboBox() = default;

void TComboBox::SetItemIndex(int index) { As<QComboBox>(*this)->setCurrentIndex(index); }
int TComboBox::ItemIndex() const { return As<QComboBox>(*this)->currentIndex(); }
std::string TComboBox::Text() const { return FromQt(As<QComboBox>(*this)->currentText()); }
void TComboBox::SetDropDownCount(int count) { As<QComboBox>(*this)->setMaxVisibleItems(count); }

TGroupBox::TGroupBox(TComponent* owner) : TWinControl(owner, std::make_unique<Native>(new QGroupBox)) {}

void TGroupBox::SetCaption(const std::string& caption) { As<QGroupBox>(*this)->setTitle(ToQt(caption)); }
std::string TGroupBox::Caption() const { return FromQt(As<QGroupBox>(*this)->title()); }

// ---------------------------------------------------------------------------------------------

TProgressBar::TProgressBar(TComponent* owner) : TControl(owner, std::make_unique<Native>(new QProgressBar))
{
    auto* bar = As<QProgressBar>(*this);
    bar->setTextVisible(false);
    bar->setFocusPolicy(Qt::NoFocus);
    // Drawn in blocks with gaps between them, not as one smooth bar.
    bar->setStyleSheet(QStringLiteral(
        "QProgressBar { border: 1px solid palette(mid); background: palette(base); }"
        "QProgressBar::chunk { background: palette(highlight); width: 6px; margin: 1px; }"));
    Show();
}

void TProgressBar::SetMin(std::int32_t value)
{
    min_ = value;
    Show();
}

void TProgressBar::SetMax(std::int32_t value)
{
    max_ = value;
    Show();
}

void TProgressBar::SetPosition(std::int32_t value)
{
    if (uithread::IsUiThread()) {
        position_ = value;
        Show();
        return;
    }
    uithread::Post(native().widget, [this, value] {
        position_ = value;
        Show();
    });
}

void TProgressBar::Show()
{
    // Qt's bar ignores values outside its range and animates an empty range, so the position
    // is shown clamped, and an empty range as empty or full.
    auto* bar = As<QProgressBar>(*this);
    if (max_ > min_) {
        bar->setRange(min_, max_);
        bar->setValue(std::clamp(position_, min_, max_));
    } else {
        bar->setRange(0, 1);
        bar->setValue(position_ > min_ ? 1 : 0);
    }
}

// ---------------------------------------------------------------------------------------------

namespace {

// The lines of the text box. An empty document still shows one empty line, so whether the box
// holds no lines at all is kept apart. Changes from job threads are queued and applied on the UI
// thread in slices: a run of lines as one document edit instead of one per line, which makes
// megabytes of encoder output fast to show, and a bounded time per slice, so the window stays
// responsive while they go in.
class EditLines final : public TStrings {
public:
    explicit EditLines(QPlainTextEdit* edit) : edit_(edit) {}

    void Add(const std::string& text) override { Change({false, ToQt(text)}); }
    void Clear() override { Change({true, {}}); }

    int Count() const override { return empty_ ? 0 : edit_->document()->blockCount(); }

    std::string operator[](int index) const override
    {
        return FromQt(edit_->document()->findBlockByNumber(index).text());
    }

private:
    struct Edit {
        bool clear;
        QString line;
    };

    // One document edit takes about this many characters; a slice ends after the edit that
    // passes its time.
    static constexpr qsizetype kEditCharacters = 16 * 1024;
    static constexpr std::chrono::milliseconds kSliceTime{10};

    void Change(Edit edit)
    {
        if (uithread::IsUiThread()) {
            ApplyPending();
            Apply({std::move(edit)});
            return;
        }
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(edit));
        if (pending_.size() == 1) uithread::PostSteps(edit_, [this] { return ApplySlice(); });
    }

    void ApplyPending()
    {
        std::vector<Edit> edits;
        {
            std::lock_guard lock(mutex_);
            edits.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
            pending_.clear();
        }
        Apply(edits);
    }

    // True once nothing is pending. A job that adds a line after that posts a new slice.
    bool ApplySlice()
    {
        const auto end = std::chrono::steady_clock::now() + kSliceTime;
        for (;;) {
            std::vector<Edit> edits;
            bool done = false;
            {
                std::lock_guard lock(mutex_);
                for (qsizetype size = 0; !pending_.empty() && size < kEditCharacters; pending_.pop_front()) {
                    size += pending_.front().line.size() + 1;
                    edits.push_back(std::move(pending_.front()));
                }
                done = pending_.empty();
            }
            Apply(edits);
            if (done) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
        }
    }

    void Apply(const std::vector<Edit>& edits)
    {
        if (edits.empty()) return;
        // What the program writes is no step the user can undo. Turning undo off for it drops the
        // user's own earlier steps too, as the text they were made in changes under them.
        QTextDocument* document = edit_->document();
        document->setUndoRedoEnabled(false);
        const std::unique_ptr<QTextDocument, void (*)(QTextDocument*)> undoAgain(
            document, [](QTextDocument* d) { d->setUndoRedoEnabled(true); });
        QString lines;
        bool any = false;
        auto insert = [&] {
            if (!any) return;
            QTextCursor cursor(edit_->document());
            cursor.movePosition(QTextCursor::End);
            if (!empty_) cursor.insertBlock();
            cursor.insertText(lines);
            empty_ = false;
            lines.clear();
            any = false;
        };
        for (const Edit& edit : edits) {
            if (edit.clear) {
                lines.clear();
                any = false;
                edit_->clear();
                empty_ = true;
                continue;
            }
            if (any) lines += QLatin1Char('\n');
            lines += edit.line;
            any = true;
        }
        insert();
    }

    QPlainTextEdit* edit_;
    bool empty_ = false;  // UI thread only
    std::mutex mutex_;
    std::deque<Edit> pending_;  // guarded by mutex_
};

}  // namespace

TRichEdit::TRichEdit(TComponent* owner)
    : TControl(owner, std::make_unique<Native>(new QPlainTextEdit)),
      lines_(std::make_unique<EditLines>(As<QPlainTextEdit>(*this)))
{
    auto* edit = As<QPlainTextEdit>(*this);
    edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit->setTabChangesFocus(true);
    // The 3-D light colour, midway between the button face and its highlight, as Qt defines
    // the Midlight role; some styles' palettes (Fusion's) make that role darker than the face.
    QPalette palette = edit->palette();
    const QColor face = palette.color(QPalette::Button);
    const QColor light = palette.color(QPalette::Light);
    const QColor midlight((face.red() + light.red()) / 2, (face.green() + light.green()) / 2,
                          (face.blue() + light.blue()) / 2);
    palette.setColor(QPalette::Base, midlight);
    edit->setPalette(palette);
    // No border, a soft lowered bevel one pixel wide (shadow at top and left, light at bottom
    // and right), inside it a ring of space one pixel wide, then the text's own pixel of margin.
    edit->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    edit->setLineWidth(1);
    edit->document()->setDocumentMargin(2);
}

TRichEdit::~TRichEdit() = default;

// ---------------------------------------------------------------------------------------------

struct TMenuItem::Impl {
    QAction action;
    std::unique_ptr<QMenu> submenu;
};

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), impl_(std::make_unique<Impl>())
{
    QObject::connect(&impl_->action, &QAction::triggered, [this] { uithread::Fire(OnClick, this); });
}

TMenuItem::~TMenuItem() = default;

void TMenuItem::SetCaption(const std::string& caption)
{
    impl_->action.setText(ToQt(caption));
    if (impl_->submenu) impl_->submenu->setTitle(ToQt(caption));
}

std::string TMenuItem::Caption() const { return FromQt(impl_->action.text()); }

void TMenuItem::Add(TMenuItem* item)
{
    if (!impl_->submenu) {
        impl_->submenu = std::make_unique<QMenu>(impl_->action.text());
        impl_->action.setMenu(impl_->submenu.get());
    }
    impl_->submenu->addAction(&item->impl_->action);
}

TMainMenu::TMainMenu(TComponent* owner) : TComponent(owner) {}

void TMainMenu::Add(TMenuItem* item) { items_.push_back(item); }

// ---------------------------------------------------------------------------------------------

namespace {

// Closing the main window ends the application, as its last step.
class CloseWatcher final : public QObject {
public:
    CloseWatcher(TForm* form, QObject* parent) : QObject(parent), form_(form) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close && Application && Application->MainForm() == form_) {
            Application->Terminate();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TForm* form_;
};

Native* MakeFormNative()
{
    auto* window = new QMainWindow;
    auto* scroll = new QScrollArea(window);
    scroll->setFrameShape(QFrame::NoFrame);
    // The scroll area is no control of the form: it takes focus neither by Tab nor by click.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    auto* client = new QWidget;
    client->setAutoFillBackground(true);
    QPalette palette = client->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    client->setPalette(palette);
    scroll->setWidget(client);
    window->setCentralWidget(scroll);
    return new Native(window, client);
}

}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner, std::unique_ptr<Native>(MakeFormNative()))
{
    native().widget->installEventFilter(new CloseWatcher(this, native().widget));
}

TForm::~TForm()
{
    if (Application) Application->FormDestroyed(this);
    // Controls go first, while the window that holds their widgets still exists.
    DestroyComponents();
}

void TForm::SetCaption(const std::string& caption) { native().widget->setWindowTitle(ToQt(caption)); }
std::string TForm::Caption() const { return FromQt(native().widget->windowTitle()); }

void TForm::SetOuterSize(int width, int height)
{
    outerWidth_ = width;
    outerHeight_ = height;
    native().widget->resize(width, height);
}

void TForm::SetMenu(TMainMenu* menu)
{
    auto* window = static_cast<QMainWindow*>(native().widget.data());
    QMenuBar* bar = window->menuBar();
    for (TMenuItem* item : menu->Items()) bar->addAction(&item->impl().action);
}

void TForm::SetFont(const std::vector<std::string>& families, int pixelHeight)
{
    QFont font;
    for (const std::string& family : families) {
        if (QFontDatabase::hasFamily(QString::fromStdString(family))) {
            font.setFamily(QString::fromStdString(family));
            break;
        }
    }
    font.setPixelSize(pixelHeight);
    native().widget->setFont(font);
}

namespace {

// Gives a top-level window its outer size once the window manager's frame around it is known.
// The frame lies outside the client area and is known only after the window manager has taken
// the window in, some time after it was mapped; Qt then reports the window's new place, or its
// first exposure. Without a window manager there is no frame and the size stays. The watch ends
// at the first size it did not set, so that a size the user chose is kept.
class FrameWatch final : public QObject {
public:
    FrameWatch(QWidget* widget, QSize outer) : QObject(widget->windowHandle()), widget_(widget), outer_(outer)
    {
        parent()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Move && type != QEvent::Resize && type != QEvent::Expose) return false;
        auto* window = static_cast<QWindow*>(watched);
        if (window->size() != outer_) {
            Stop();
            return false;
        }
        const QMargins frame = window->frameMargins();
        // Where a window manager reports no frame, Qt derives it from the parent window, which
        // can give negative margins while that window is still being sized.
        const bool known = !frame.isNull() && frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 &&
                           frame.bottom() >= 0;
        if (known) {
            if (widget_) widget_->resize(outer_.shrunkBy(frame));
            Stop();
        }
        return false;
    }

private:
    void Stop()
    {
        parent()->removeEventFilter(this);
        deleteLater();
    }

    QPointer<QWidget> widget_;
    QSize outer_;
};

}  // namespace

void TForm::Show()
{
    QWidget* window = native().widget;
    if (!placed_ && position_ == TPosition::poDesktopCenter) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), QSize(outerWidth_, outerHeight_));
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    window->show();
    if (!placed_ && outerWidth_ > 0 && window->windowHandle()) {
        new FrameWatch(window, QSize(outerWidth_, outerHeight_));
    }
    placed_ = true;
}

void TForm::Close() { native().widget->close(); }
bool TForm::Visible() const { return native().widget->isVisible(); }

namespace {

void CollectTabStops(const TWinControl& parent, std::vector<QWidget*>& stops)
{
    std::vector<TControl*> ordered;
    for (TControl* c : parent.Controls()) {
        if (c->TabOrder() >= 0) ordered.push_back(c);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](TControl* a, TControl* b) { return a->TabOrder() < b->TabOrder(); });
    for (TControl* c : ordered) {
        if (auto* container = dynamic_cast<TWinControl*>(c)) {
            CollectTabStops(*container, stops);
        } else {
            stops.push_back(WidgetOf(*c));
        }
    }
}

}  // namespace

void TForm::ApplyTabOrder()
{
    std::vector<QWidget*> stops;
    CollectTabStops(*this, stops);
    for (std::size_t i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
    for (QWidget* stop : stops) {
        if (stop->focusPolicy() != Qt::NoFocus) {
            stop->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

}  // namespace forms
