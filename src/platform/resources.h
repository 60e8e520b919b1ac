// Executable resources and locale names. POSIX executables carry no resources, so the
// enumeration is empty there; locale names come from a small built-in table.
#ifndef QV_PLATFORM_RESOURCES_H
#define QV_PLATFORM_RESOURCES_H

#include <cstdint>
#include <string>
#include <vector>

namespace qv::platform {

constexpr int kResourceTypeRcData = 10;

struct Resource {
  std::string name;           // the resource's name as stored
  std::vector<uint8_t> data;  // its bytes
};

// The resources of `type` of the process's main executable, by name.
std::vector<Resource> ExecutableResources(int type);

// The native name of the language `language_id` (a Windows language identifier; the primary
// language in its low ten bits decides), e.g. "Deutsch" for 0x0407; empty when unknown.
std::string NativeLanguageName(uint16_t language_id);

}  // namespace qv::platform

#endif  // QV_PLATFORM_RESOURCES_H
