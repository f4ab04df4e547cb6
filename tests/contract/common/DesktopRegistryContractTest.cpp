// The desktop's registry key on a real host: the open, set and query
// semantics the desktop setter's routines rely on.
#include <gtest/gtest.h>

#include <string>

#include "ContractHost.h"

namespace {

using quillobe::DesktopRegistry;
using quillobe::kErrorFileNotFound;
using quillobe::kErrorMoreData;
using quillobe::kErrorSuccess;
using quillobe::kHkeyCurrentUser;
using quillobe::kKeyRead;
using quillobe::kKeySetValue;
using quillobe::kRegSz;

// The setter's own capacity: 255 bytes, the terminating NUL included.
constexpr uint32_t kCapacity = 255;

// Opens the desktop key of a real host, writes and reads values in it and checks the result codes.
// Set and Query each open the key, do one operation and close it again, so between two calls a
// value lives only in the host's registry. Data may come back with its terminating NUL, so texts
// are compared through UpToNul, which returns data without a NUL whole.
std::string UpToNul(const std::string& data) { return data.substr(0, data.find('\0')); }

class DesktopRegistryContract : public testing::Test {
 protected:
  void SetUp() override { host_ = contract::MakeContractHost(); }
  DesktopRegistry& Registry() { return host_->Registry(); }

  // A failed open is returned as the result, so a test sees a single code for either step. The key
  // is closed whatever SetValue answers.
  long Set(std::string_view name, std::string_view text) {
    DesktopRegistry::Key key = 0;
    long opened = Registry().Open(kHkeyCurrentUser, "Control Panel\\Desktop", kKeySetValue, key);
    if (opened != kErrorSuccess) return opened;
    long result = Registry().SetValue(key, name, kRegSz, text);
    Registry().Close(key);
    return result;
  }
  long Query(std::string_view name, uint32_t& type, std::string& data) {
    DesktopRegistry::Key key = 0;
    // Spelled "desktop" here and "Desktop" in Set, so every round trip also needs both spellings
    // to reach the same key.
    long opened = Registry().Open(kHkeyCurrentUser, "Control Panel\\desktop", kKeyRead, key);
    if (opened != kErrorSuccess) return opened;
    long result = Registry().Query(key, name, kCapacity, type, data);
    Registry().Close(key);
    return result;
  }

  std::unique_ptr<quillobe::Host> host_;
};

TEST_F(DesktopRegistryContract, OnlyTheDesktopKeyOpensIgnoringLetterCase) {
  DesktopRegistry::Key key = 0;
  EXPECT_EQ(Registry().Open(kHkeyCurrentUser, "Control Panel\\Desktop", kKeyRead, key),
            kErrorSuccess);
  // Closed before the next Open overwrites key, which would lose the handle. The last Open fails
  // and leaves nothing to close.
  Registry().Close(key);
  EXPECT_EQ(Registry().Open(kHkeyCurrentUser, "CONTROL PANEL\\desktop", kKeySetValue, key),
            kErrorSuccess);
  Registry().Close(key);
  EXPECT_EQ(Registry().Open(kHkeyCurrentUser, "Control Panel\\QuillobeNoSuchKey", kKeyRead, key),
            kErrorFileNotFound);
}

TEST_F(DesktopRegistryContract, SetValueIsReadBackAsAString) {
  ASSERT_EQ(Set("QuillobeContractStyle", "2"), kErrorSuccess);
  uint32_t type = 0;
  std::string data;
  ASSERT_EQ(Query("QuillobeContractStyle", type, data), kErrorSuccess);
  EXPECT_EQ(type, kRegSz);
  EXPECT_EQ(UpToNul(data), "2");

  // An empty text is a stored value: the query after it must succeed, not answer
  // kErrorFileNotFound as for an absent name.
  ASSERT_EQ(Set("QuillobeContractStyle", ""), kErrorSuccess);
  ASSERT_EQ(Query("quillobecontractstyle", type, data), kErrorSuccess) << "names ignore case";
  EXPECT_EQ(UpToNul(data), "");
}

TEST_F(DesktopRegistryContract, AnAbsentValueIsNotFound) {
  uint32_t type = 0;
  std::string data;
  EXPECT_EQ(Query("QuillobeContractNeverSet", type, data), kErrorFileNotFound);
}

TEST_F(DesktopRegistryContract, CapacityCountsTheTerminatingNul) {
  // 254 characters and the NUL make exactly 255 bytes and fit; 255 characters and the NUL make
  // 256, one too many.
  const std::string fits(kCapacity - 1, 'a');
  const std::string tooLong(kCapacity, 'b');
  uint32_t type = 0;
  std::string data;
  ASSERT_EQ(Set("QuillobeContractLong", fits), kErrorSuccess);
  ASSERT_EQ(Query("QuillobeContractLong", type, data), kErrorSuccess);
  EXPECT_EQ(UpToNul(data), fits);

  // Storing the longer text succeeds; the capacity limits only the query.
  ASSERT_EQ(Set("QuillobeContractLong", tooLong), kErrorSuccess);
  // A fresh string, because data still holds the 254 characters of the query before and could not
  // show that a refused query delivers nothing.
  std::string refused;
  EXPECT_EQ(Query("QuillobeContractLong", type, refused), kErrorMoreData);
  EXPECT_EQ(refused, "");
}

}  // namespace
