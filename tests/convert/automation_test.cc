// The automation layer: identifiers, status texts, string conversion, calls by slot and the
// class and running-object tables.
#include <gtest/gtest.h>

#include "platform/automation.h"

namespace am = qv::platform::automation;

namespace {

// Calls the automation functions directly and checks the status and the value that come back,
// using small objects defined beside the tests. Doubler offers a function table for CallSlot, and
// CountingFactory makes Doublers for CreateInstance. The class and running-object tables are
// reached by class identifier alone and outlive a single call, so the tests that use them take
// different identifiers, begin by checking that nothing is registered, and revoke what they added.
TEST(Automation, ClassIdentifiersParseOnlyInTheRegistryForm) {
  am::Guid g;
  ASSERT_TRUE(am::ParseGuid("{000209ff-0000-0000-C000-000000000046}", g));
  // Lower-case digits are accepted, but the text form comes back in upper case.
  EXPECT_EQ(g.ToString(), "{000209FF-0000-0000-C000-000000000046}");
  EXPECT_EQ(g.data1, 0x000209FFu);
  EXPECT_EQ(g.data4[0], 0xC0);
  EXPECT_EQ(g.data4[7], 0x46);
  // In turn: empty, no braces, a digit short, a plus for a dash, a letter that is not hexadecimal,
  // a digit too many.
  for (const char *bad : {"", "000209FF-0000-0000-C000-000000000046",
                          "{000209FF-0000-0000-C000-00000000004}", "{000209FF+0000-0000-C000-000000000046}",
                          "{000209FG-0000-0000-C000-000000000046}", "{000209FF-0000-0000-C000-0000000000467}"})
    EXPECT_FALSE(am::ParseGuid(bad, g)) << bad;
}

TEST(Automation, StatusTextsUseThePlatformsWording) {
  EXPECT_EQ(am::StatusText(am::kClassNotRegistered), "Class not registered");
  EXPECT_EQ(am::StatusText(am::kNoInterface), "No such interface supported");
  EXPECT_EQ(am::StatusText(am::kOperationUnavailable), "Operation unavailable");
  // A status without a text of its own is shown as its eight hexadecimal digits.
  EXPECT_EQ(am::StatusText(am::MakeStatus(0x8BADF00Du)), "OLE error 8BADF00D");
}

TEST(Automation, AnsiAndWideStringsConvertAndRepairBadSequences) {
  struct Case {
    std::string ansi;
    std::u16string wide;
    std::string back;  // the round trip
  };
  // In the rows with bad input each offending byte becomes one U+FFFD, so the round trip gives EF
  // BF BD for each of them and not the original bytes: ED A0 80 comes back as nine bytes.
  const Case cases[] = {
      {"plain", u"plain", "plain"},
      {"d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC", u"d\u00E9j\u00E0 \u20AC", "d\xC3\xA9j\xC3\xA0 \xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"a\xFFz", u"a\uFFFDz", "a\xEF\xBF\xBDz"},                 // not a lead byte
      {"\xC3", u"\uFFFD", "\xEF\xBF\xBD"},                       // truncated
      {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
  };
  for (const Case &c : cases) {
    EXPECT_EQ(am::AnsiToWide(c.ansi), c.wide) << c.ansi;
    EXPECT_EQ(am::WideToAnsi(am::AnsiToWide(c.ansi)), c.back) << c.ansi;
  }
  // Built by hand, because AnsiToWide turns an encoded surrogate into U+FFFD and so cannot supply
  // a lone one.
  EXPECT_EQ(am::WideToAnsi(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");  // unpaired
}

// An object with one member at slot 8 that doubles its integer argument.
class Doubler final : public am::Dispatch {
 public:
  am::HResult QueryInterface(const am::Guid &, void **out) override {
    *out = nullptr;
    return am::kNoInterface;
  }
  am::FunctionTable Table() const override {
    // The position in the array is the slot number, so Twice must stay at index 8. The null
    // entries are slots without a member.
    static const am::SlotFunction slots[9] = {nullptr, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, &Twice};
    return {slots, 9};
  }

 private:
  // Table entries are plain functions, so the object comes in as self. args[0] is read without a
  // null check; CallSlot is expected to turn a null argument away first.
  static am::HResult Twice(am::Dispatch *self, am::Variant *const *args, size_t count) {
    if (count != 1 || args[0]->type != am::VarType::kI4)
      return self->Fail(am::kTypeMismatch, u"wants one integer");
    args[0]->int_value *= 2;  // by reference: the caller's variant changes
    return am::kOk;
  }
};

TEST(Automation, MembersAreCalledBySlotWithArgumentsByReference) {
  auto obj = am::Ref<Doubler>::Adopt(new Doubler);
  am::Variant v = am::Variant::Int(21);
  am::Variant *args[] = {&v};
  EXPECT_EQ(am::CallSlot(obj.Get(), 8, args, 1), am::kOk);
  EXPECT_EQ(v.int_value, 42);
  // Slots 0, 6 and 7 lie in the table but are null; -1, 9 and 1000 lie outside it. Both kinds give
  // the same status.
  for (int slot : {-1, 0, 6, 7, 9, 1000}) EXPECT_EQ(am::CallSlot(obj.Get(), slot, args, 1), am::kMemberNotFound);
  am::Variant *null_arg[] = {nullptr};
  EXPECT_EQ(am::CallSlot(obj.Get(), 8, null_arg, 1), am::kInvalidPointer);
  am::Variant s = am::Variant::String(u"x");
  am::Variant *wrong[] = {&s};
  EXPECT_EQ(am::CallSlot(obj.Get(), 8, wrong, 1), am::kTypeMismatch);
  EXPECT_EQ(obj->TakeErrorInfo(), u"wants one integer");
  // Taking the error text also clears it, so a second call finds nothing.
  EXPECT_EQ(obj->TakeErrorInfo(), u"");
}

class CountingFactory final : public am::ClassFactory {
 public:
  int created = 0;
  am::HResult QueryInterface(const am::Guid &, void **out) override {
    *out = nullptr;
    return am::kNoInterface;
  }
  am::HResult CreateInstance(const am::Guid &iid, void **out) override {
    ++created;
    *out = nullptr;
    // Only the base interface is given out, which is why the new object is cast to am::Unknown
    // before it goes through the untyped pointer.
    if (!(iid == am::kIidUnknown)) return am::kNoInterface;
    *out = static_cast<am::Unknown *>(new Doubler);
    return am::kOk;
  }
};

TEST(Automation, ClassObjectsComeBeforeTheModuleRegistry) {
  const am::Guid clsid = am::GuidOf("{11111111-2222-3333-4444-555555555555}");
  am::Ref<am::Unknown> obj;
  EXPECT_EQ(am::CreateInstance(clsid, am::kIidUnknown, obj.Out()), am::kClassNotRegistered);
  am::RegisterServerModule(clsid, "/nonexistent/libnothing.so");
  // The status changes from "not registered" to "module not found", which shows that the registry
  // entry was used although its library cannot be loaded.
  EXPECT_EQ(am::CreateInstance(clsid, am::kIidUnknown, obj.Out()), am::kModuleNotFound);
  auto factory = am::Ref<CountingFactory>::Adopt(new CountingFactory);
  uint32_t cookie = am::RegisterClassObject(clsid, factory.Get());
  // The broken module is still registered here, so success can only come from the class object.
  EXPECT_EQ(am::CreateInstance(clsid, am::kIidUnknown, obj.Out()), am::kOk);
  EXPECT_TRUE(obj);
  EXPECT_EQ(factory->created, 1);
  am::RevokeClassObject(cookie);
  am::UnregisterServerModule(clsid);
  EXPECT_EQ(am::CreateInstance(clsid, am::kIidUnknown, obj.Out()), am::kClassNotRegistered);
  // obj held an object from the earlier success; the failed call must leave it empty.
  EXPECT_FALSE(obj);
}

TEST(Automation, TheRunningObjectTableHoldsTheLatestRegistration) {
  const am::Guid clsid = am::GuidOf("{11111111-2222-3333-4444-666666666666}");
  am::Ref<am::Unknown> found;
  EXPECT_EQ(am::GetActiveObject(clsid, found.Out()), am::kOperationUnavailable);
  class Plain final : public am::Unknown {
   public:
    am::HResult QueryInterface(const am::Guid &, void **out) override {
      // The caller receives a reference of its own, which found later releases.
      AddRef();
      *out = this;
      return am::kOk;
    }
  };
  auto a = am::Ref<Plain>::Adopt(new Plain);
  auto b = am::Ref<Plain>::Adopt(new Plain);
  uint32_t ca = am::RegisterActiveObject(clsid, a.Get());
  uint32_t cb = am::RegisterActiveObject(clsid, b.Get());
  EXPECT_EQ(am::GetActiveObject(clsid, found.Out()), am::kOk);
  EXPECT_EQ(found.Get(), b.Get());
  // Revoking the newer entry brings the older one back: the second registration hid the first and
  // did not overwrite it.
  am::RevokeActiveObject(cb);
  EXPECT_EQ(am::GetActiveObject(clsid, found.Out()), am::kOk);
  EXPECT_EQ(found.Get(), a.Get());
  am::RevokeActiveObject(ca);
  EXPECT_EQ(am::GetActiveObject(clsid, found.Out()), am::kOperationUnavailable);
}

}  // namespace
