// Variants, the conversion between ANSI and wide strings, and the call by slot.
#include "platform/automation.h"
#include "platform/automation_system.h"

namespace qv::platform::automation {
namespace {

// Builds tagged values, converts text between ANSI and UTF-16, and calls a function through an
// interface's slot table. Both conversions ask the system first and otherwise go through single
// code points: DecodeUtf8 feeds AppendUtf16 in one direction, and surrogate pairing feeds
// AppendUtf8 in the other. In these fallbacks malformed input becomes U+FFFD instead of an error.
constexpr char32_t kReplacement = 0xFFFD;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSupplementaryFirst = 0x10000;

void AppendUtf16(WideString &out, char32_t cp) {
  if (cp < kSupplementaryFirst) {
    out.push_back(static_cast<char16_t>(cp));
    return;
  }
  // The 20 bits left after the subtraction are split 10 and 10: U+1F600 leaves 0xF600, which gives
  // D83D and DE00.
  cp -= kSupplementaryFirst;
  out.push_back(static_cast<char16_t>(kSurrogateFirst + (cp >> 10)));
  out.push_back(static_cast<char16_t>(kLowSurrogateFirst + (cp & 0x3FF)));
}

// The thresholds pick the shortest form, and each continuation byte carries six bits: U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string &out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < kSupplementaryFirst) {
    out.push_back(static_cast<char>(0xE0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decodes one UTF-8 sequence at s[i], advancing i. Overlong forms, surrogates and values past
// U+10FFFF are invalid; an invalid lead byte or truncated sequence consumes one byte.
char32_t DecodeUtf8(std::string_view s, size_t &i) {
  unsigned char lead = static_cast<unsigned char>(s[i]);
  size_t length;
  char32_t cp, min;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, min = kSupplementaryFirst;
  } else {
    ++i;
    return kReplacement;
  }
  if (s.size() - i < length) {
    ++i;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    unsigned char c = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is skipped, so the byte that broke the sequence is decoded afresh: C3 41
    // gives U+FFFD and then "A".
    if ((c & 0xC0) != 0x80) {
      ++i;
      return kReplacement;
    }
    cp = cp << 6 | (c & 0x3F);
  }
  // The minimum for each length catches overlong forms: C0 80 decodes to 0, below 0x80, and ends
  // as two replacements because the 80 is then read as a lead byte.
  if (cp < min || cp > kMaxCodePoint || (cp >= kSurrogateFirst && cp <= kSurrogateLast)) {
    ++i;
    return kReplacement;
  }
  i += length;
  return cp;
}

}  // namespace

WideString AnsiToWide(std::string_view ansi) {
  WideString out;
  // The fallback appends to the same string, so it relies on out still being empty after a false
  // return.
  if (SystemAnsiToWide(ansi, out)) return out;
  // UTF-8 never has fewer bytes than its UTF-16 form has units, so this reservation is enough.
  out.reserve(ansi.size());
  for (size_t i = 0; i < ansi.size();) AppendUtf16(out, DecodeUtf8(ansi, i));
  return out;
}

std::string WideToAnsi(std::u16string_view wide) {
  std::string out;
  if (SystemWideToAnsi(wide, out)) return out;
  out.reserve(wide.size());
  for (size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= kSurrogateFirst && c < kLowSurrogateFirst && i + 1 < wide.size() &&
        wide[i + 1] >= kLowSurrogateFirst && wide[i + 1] <= kSurrogateLast) {
      // Reverses the split in AppendUtf16: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      c = kSupplementaryFirst + ((c - kSurrogateFirst) << 10) + (wide[i + 1] - kLowSurrogateFirst);
      ++i;
    } else if (c >= kSurrogateFirst && c <= kSurrogateLast) {
      c = kReplacement;
    }
    AppendUtf8(out, c);
  }
  return out;
}

Variant Variant::Int(int32_t v) {
  Variant r;
  r.type = VarType::kI4;
  r.int_value = v;
  return r;
}

Variant Variant::Bool(bool v) {
  Variant r;
  r.type = VarType::kBool;
  r.bool_value = v ? kVariantTrue : kVariantFalse;
  return r;
}

Variant Variant::Error(HResult code) {
  Variant r;
  r.type = VarType::kError;
  // Shares int_value with Int, so a reader must look at type to tell a status from a number.
  r.int_value = code;
  return r;
}

Variant Variant::String(WideString v) {
  Variant r;
  r.type = VarType::kBstr;
  r.text = std::move(v);
  return r;
}

Variant Variant::Object(Ref<Unknown> v, VarType type) {
  Variant r;
  r.type = type;
  r.object = std::move(v);
  return r;
}

HResult CallSlot(Dispatch *iface, int slot, Variant *const *args, size_t count) {
  if (iface == nullptr) return kInvalidPointer;
  // Cleared before the slot is even checked, so a refused call does not leave an earlier call's
  // error details behind.
  iface->ClearErrorInfo();
  FunctionTable table = iface->Table();
  // Slots below kBaseSlots are refused even when the table contains them.
  if (slot < kBaseSlots || static_cast<size_t>(slot) >= table.count) return kMemberNotFound;
  SlotFunction fn = table.slots[slot];
  if (fn == nullptr) return kMemberNotFound;
  for (size_t i = 0; i < count; ++i)
    if (args[i] == nullptr) return kInvalidPointer;
  return fn(iface, args, count);
}

}  // namespace qv::platform::automation
