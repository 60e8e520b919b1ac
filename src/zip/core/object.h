// The root of the zip component's objects: what event handlers receive as Sender.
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

}  // namespace qv::zip

#endif  // QV_ZIP_CORE_OBJECT_H
