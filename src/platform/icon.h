// The platform icon object: an icon image held in memory (the bytes of an icon resource or
// file). Empty until something is assigned.
#ifndef QV_PLATFORM_ICON_H
#define QV_PLATFORM_ICON_H

#include <cstdint>
#include <vector>

namespace qv::platform {

class TIcon {
 public:
  bool Empty() const { return Data.empty(); }
  // Copies the other icon's image into this one.
  void Assign(const TIcon &other) { Data = other.Data; }

  std::vector<uint8_t> Data;
};

}  // namespace qv::platform

#endif  // QV_PLATFORM_ICON_H
