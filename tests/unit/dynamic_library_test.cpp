// The loader every dlopen'ed library goes through (libcurl, libqrencode, libedit), tried on the
// C library itself: every function resolved at open, one error text, one load per process.
#include "core/dynamic_library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace kest {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A library description as the loader expects it: kName appears in error texts, kSoname is the
// file processLibrary() loads, and bindAll() fills the pointers. decltype takes each pointer type
// from the C header, so the signatures cannot drift apart.
struct CString {
  static constexpr const char* kName = "libc-strings";
  static constexpr const char* kSoname = "libc.so.6";
  decltype(&::strlen) length = nullptr;
  decltype(&::strcmp) compare = nullptr;
  template <class Bind>
  bool bindAll(Bind&& bind) {
    // The && stops at the first function that cannot be bound and makes the whole result false.
    return bind("strlen", length) && bind("strcmp", compare);
  }
};

// The first function exists and the second does not, so one success must not be enough to open the
// library.
struct OneMissing {
  static constexpr const char* kName = "libc-missing";
  static constexpr const char* kSoname = "libc.so.6";
  decltype(&::strlen) length = nullptr;
  decltype(&::strlen) absent = nullptr;
  template <class Bind>
  bool bindAll(Bind&& bind) {
    return bind("strlen", length) && bind("kest_no_such_function", absent);
  }
};

struct RefusesToStart {
  static constexpr const char* kName = "libc-refusing";
  static constexpr const char* kSoname = "libc.so.6";
  // Static, so it counts across all objects of this type in the process.
  static inline int starts = 0;
  decltype(&::strlen) length = nullptr;
  template <class Bind>
  bool bindAll(Bind&& bind) {
    return bind("strlen", length);
  }
  // An optional step, which CString does without. An error here makes the load fail although every
  // function was found.
  Status initialise() const {
    ++starts;
    return Error{"not today"};
  }
};

TEST(DynamicLibraryTest, EveryFunctionIsResolvedWhenTheLibraryOpens) {
  auto lib = openLibrary<CString>("libc.so.6");
  ASSERT_TRUE(lib.ok()) << lib.error().message;
  EXPECT_EQ(lib->length("kest"), 4u);
  EXPECT_EQ(lib->compare("a", "a"), 0);

  auto missing = openLibrary<OneMissing>("libc.so.6");
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error().message, StartsWith("cannot load libc-missing: "));
  EXPECT_THAT(missing.error().message, HasSubstr("kest_no_such_function"));

  // openLibrary() loads the file it is given rather than kSoname, so a missing file can be tried
  // with a valid description.
  auto absent = openLibrary<CString>("libkest-not-there.so.1");
  ASSERT_FALSE(absent.ok());
  EXPECT_THAT(absent.error().message, StartsWith("cannot load libc-strings: "));
  EXPECT_THAT(absent.error().message, HasSubstr("libkest-not-there.so.1"));
}

TEST(DynamicLibraryTest, TheProcessLoadsALibraryOnceAndKeepsAFailure) {
  auto first = processLibrary<CString>();
  ASSERT_TRUE(first.ok()) << first.error().message;
  // CString has no operator==, so this compares the handles: both calls lead to the same loaded
  // object.
  EXPECT_EQ(*processLibrary<CString>(), *first);

  auto refused = processLibrary<RefusesToStart>();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message, "cannot load libc-refusing: not today");
  auto again = processLibrary<RefusesToStart>();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().message, refused.error().message);
  // The second call returned the stored error without starting the library again.
  EXPECT_EQ(RefusesToStart::starts, 1);
}

}  // namespace
}  // namespace kest
