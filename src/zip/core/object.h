// The root of the zip component's objects (what event handlers receive as Sender) and the
// component class with an owner.
#ifndef QV_ZIP_CORE_OBJECT_H
#define QV_ZIP_CORE_OBJECT_H

namespace qv::zip {

class TObject {
 public:
  TObject() = default;
  TObject(const TObject &) = delete;
  TObject &operator=(const TObject &) = delete;
  virtual ~TObject() = default;
};

// A component: an object with an owner. The owner is borrowed; whoever creates a component
// releases it (the owner does not).
class TComponent : public TObject {
 public:
  explicit TComponent(TComponent *owner) : Owner(owner) {}
  TComponent *Owner;
};

}  // namespace qv::zip

#endif  // QV_ZIP_CORE_OBJECT_H
