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
        // Detach without deleting: we are being deleted already.
        for (auto& child : owner_->owned_) {
            if (child.get() == this) {
                (void)child.release();
            }
        }
    }
}

void TComponent::DestroyComponents()
{
    while (!owned_.empty()) {
        std::unique_ptr<TComponent> last = std::move(owned_.back());
        owned_.pop_back();
        if (last) last->owner_ = nullptr;
    }
}

}  // namespace forms
