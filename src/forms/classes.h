// The root classes: objects, owned components and event pointers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace forms {

class TObject {
public:
    TObject() = default;
    TObject(const TObject&) = delete;
    TObject& operator=(const TObject&) = delete;
    virtual ~TObject() = default;
};

// A component is destroyed with its owner, in reverse order of creation.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;

    const std::string& Name() const { return name_; }
    virtual void SetName(const std::string& name) { name_ = name; }

protected:
    void DestroyComponents();

private:
    TComponent* owner_;
    std::string name_;
    std::vector<std::unique_ptr<TComponent>> owned_;
};

// A method bound to its object, called with the sender of the event.
class TNotifyEvent {
public:
    TNotifyEvent() = default;
    template <class T>
    TNotifyEvent(T* object, void (T::*method)(TObject*))
        : call_([object, method](TObject* sender) { (object->*method)(sender); })
    {
    }
    explicit operator bool() const { return static_cast<bool>(call_); }
    void operator()(TObject* sender) const { call_(sender); }

private:
    std::function<void(TObject*)> call_;
};

}  // namespace forms
