#include "classes.h"

namespace forms {

TComponent::TComponent(TComponent* owner) : owner_(owner)
{
    if (owner_) owner_->owned_.emplace_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (owner_) {
        // Leave the owner's list without being deleted again: that is under way.
        std::erase_if(owner_->owned_, [this](std::unique_ptr<TComponent>& child) {
            return child.get() == this && child.release();
        });
    }
}

void TComponent::DestroyComponents()
{
    while (!owned_.empty()) {
        std::unique_ptr<TComponent> last = std::move(owned_.back());
        owned_.pop_back();
        last->owner_ = nullptr;
    }
}

}  // namespace forms
