// The passwords of encrypted entries: the one the host gave, then the ones it is asked for,
// the last that opened an entry tried first on the next.
#include <memory>
#include <string>

#include "extraction_run.h"

namespace unzeng {
namespace {

constexpr size_t kMaxPasswordLength = 80;

}  // namespace

std::unique_ptr<CipherSource> ExtractionRun::Unlock(const Entry &e, const EntryLocation &where, bool &skipped) {
  skipped = false;
  bool tried = false;
  if (!known_password_.empty()) {
    tried = true;
    if (auto c = CipherSource::Open(e, *archive_, where, known_password_)) return c;
  }
  uint32_t left = cmd_.PasswordReqCount;
  while (ask_passwords_ && left > 0 && host_.HasCallback()) {
    --left;
    UnzEngCallbackRecord &r = host_.Post(UNZENG_ACT_PASSWORD, 0, left, e.name);
    if (r.ActionCode == UNZENG_ANS_PASSWORD_NO_MORE) ask_passwords_ = false;
    if (r.Arg1 != UNZENG_ANS_PASSWORD_GIVEN) break;
    std::string pw = host_.AnswerText(kMaxPasswordLength);
    if (pw.empty()) break;
    tried = true;
    if (auto c = CipherSource::Open(e, *archive_, where, pw)) {
      known_password_ = std::move(pw);  // later entries try it first
      ++password_number_;
#ifndef _WIN32
      if (ahead_) ahead_->SetPassword(known_password_, password_number_);
#endif
      return c;
    }
  }
  skipped = true;
  if (tried) Skip(e, UNZENG_SKIP_BAD_PASSWORD, UNZENG_ERR_PASSWORD, "Wrong password");
  else Skip(e, UNZENG_SKIP_NO_PASSWORD, UNZENG_ERR_PASSWORD, "No password");
  return nullptr;
}

}  // namespace unzeng
