// The window and its controls. Positions and sizes are pixels at 96 dpi, relative to the
// parent's top-left corner; every control keeps its place when the window is resized.
// Events are called on the UI thread; a failure that leaves one goes to the error dialog and
// the message loop goes on. Only the members marked "any thread" may be used from job threads:
// their changes reach the UI thread in the order they were made.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "classes.h"

namespace forms {

struct Native;  // the toolkit's widget behind a control; see native.h

class TWinControl;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    void SetName(const std::string& name) override;
    void SetParent(TWinControl* parent);
    TWinControl* Parent() const { return parent_; }
    void SetBounds(int left, int top, int width, int height);
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    // Position in the tab order among the parent's controls; -1 takes no focus by Tab.
    void SetTabOrder(int order) { tabOrder_ = order; }
    int TabOrder() const { return tabOrder_; }

    Native& native() const { return *native_; }

protected:
    TControl(TComponent* owner, std::unique_ptr<Native> native);

private:
    friend class TWinControl;
    std::unique_ptr<Native> native_;
    TWinControl* parent_ = nullptr;
    int tabOrder_ = -1;
};

class TWinControl : public TControl {
public:
    using TControl::TControl;
    ~TWinControl() override;
    const std::vector<TControl*>& Controls() const { return controls_; }

private:
    friend class TControl;
    std::vector<TControl*> controls_;
};

// A list of texts: the lines of a rich edit, the entries of a list.
class TStrings {
public:
    virtual ~TStrings() = default;
    virtual void Add(const std::string& text) = 0;
    virtual void Clear() = 0;
    virtual int Count() const = 0;
    virtual std::string operator[](int index) const = 0;
    // Every line followed by a line break.
    std::string Text() const;
};

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // An auto-sized label grows and shrinks to its caption; a fixed one cuts it at its right edge.
    void SetAutoSize(bool autoSize);
    void SetFontColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

private:
    bool autoSize_ = true;
};

class TStaticText : public TControl {
public:
    explicit TStaticText(TComponent* owner);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
};

class TButton : public TControl {
public:
    explicit TButton(TComponent* owner);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    TNotifyEvent OnClick;
};

class TEdit : public TControl {
public:
    explicit TEdit(TComponent* owner);
    void SetText(const std::string& text);
    std::string Text() const;
    // Without 3-D look the box has a flat one-pixel border.
    void SetCtl3D(bool ctl3d);
};

// A drop-down list whose text is always one of its entries (csDropDownList).
class TComboBox : public TControl {
public:
    explicit TComboBox(TComponent* owner);
    ~TComboBox() override;
    TStrings& Items() { return *items_; }
    // Selecting from code raises no OnChange.
    void SetItemIndex(int index);
    int ItemIndex() const;
    std::string Text() const;
    void SetDropDownCount(int count);
    // Raised only by the user's choice of an entry.
    TNotifyEvent OnChange;

private:
    std::unique_ptr<TStrings> items_;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    void SetCaption(const std::string& caption);
    std::string Caption() const;
};

// Range and position are 32-bit; a position beyond the range is kept and shows the bar full
// (or empty).
class TProgressBar : public TControl {
public:
    explicit TProgressBar(TComponent* owner);
    void SetMin(std::int32_t value);
    void SetMax(std::int32_t value);
    std::int32_t Min() const { return min_; }
    std::int32_t Max() const { return max_; }
    // Any thread.
    void SetPosition(std::int32_t value);
    std::int32_t Position() const { return position_; }

private:
    void Show();
    std::int32_t min_ = 0;
    std::int32_t max_ = 100;
    std::int32_t position_ = 0;
};

// An editable, wrapping text box that starts with one empty line. Its Lines may be cleared and
// added to from any thread.
class TRichEdit : public TControl {
public:
    explicit TRichEdit(TComponent* owner);
    ~TRichEdit() override;
    TStrings& Lines() { return *lines_; }

private:
    std::unique_ptr<TStrings> lines_;
};

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;
    void SetCaption(const std::string& caption);
    std::string Caption() const;
    void Add(TMenuItem* item);
    TNotifyEvent OnClick;

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

class TMainMenu : public TComponent {
public:
    explicit TMainMenu(TComponent* owner);
    void Add(TMenuItem* item);
    std::vector<TMenuItem*> Items() const { return items_; }

private:
    std::vector<TMenuItem*> items_;
};

enum class TPosition { poDesigned, poDesktopCenter };

// A top-level window whose client area places controls at absolute positions and scrolls
// when the window is smaller than its content.
class TForm : public TWinControl {
public:
    explicit TForm(TComponent* owner);
    ~TForm() override;

    void SetCaption(const std::string& caption);
    std::string Caption() const;
    // The outer size, frame, caption and menu bar included.
    void SetOuterSize(int width, int height);
    void SetPosition(TPosition position) { position_ = position; }
    void SetMenu(TMainMenu* menu);
    // The font of every control; the first family the machine has is used.
    void SetFont(const std::vector<std::string>& families, int pixelHeight);

    void Show();
    void Close();
    bool Visible() const;

    // Links the Tab key's order through every control, by their TabOrder, group boxes
    // included; call once the controls exist.
    void ApplyTabOrder();

private:
    TPosition position_ = TPosition::poDesigned;
    int outerWidth_ = 0;
    int outerHeight_ = 0;
    bool placed_ = false;
};

}  // namespace forms
