// The six exports of libmodeldb.so, on the shipped image and the spooler stand-in; what the
// library file holds and what it does not.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "modeldb.h"
#include "mpxspool.h"

namespace {

using ExportFn = int32_t(MPX_CALL*)(uint32_t, const QueryContext*, uint32_t, void*, uint32_t*);

// Export pairs an export's symbol name with its linked function and a key; the range test probes
// firstKey - 1 and firstKey + 0x0FFF and expects neither to be answered.
struct Export {
  const char* name;
  ExportFn fn;
  uint32_t firstKey;
};

// One entry per export, shared by the range test and the dlsym check; nothing starts at 0x5001, so
// key 0x5008 lies between the PA and SM entries and is used as a key no export answers.
const Export kExports[] = {
    {"MPX_AccessRootDataBase", MPX_AccessRootDataBase, 0x0001},
    {"MPX_AccessDrvDataBase", MPX_AccessDrvDataBase, 0x1001},
    {"MPX_AccessLMDataBase", MPX_AccessLMDataBase, 0x2001},
    {"MPX_AccessMntDataBase", MPX_AccessMntDataBase, 0x3001},
    {"MPX_AccessPADataBase", MPX_AccessPADataBase, 0x4001},
    {"MPX_AccessSMDataBase", MPX_AccessSMDataBase, 0x6001},
};

// A spooler store of its own with one printer, "Desk".
class Exports : public ::testing::Test {
 protected:
  // Each test gets a fresh directory holding only Desk.ini; MPX_SPOOL_DIR points the spooler at
  // it, and the open-handle count is recorded so TearDown can check for leaks.
  void SetUp() override {
    char pattern[] = "/tmp/modeldb-exports-XXXXXX";
    // mkdtemp rewrites the XXXXXX in place, so pattern holds the created path afterwards.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    store = pattern;
    std::ofstream(store / "Desk.ini") << "VrdUI_SilentModeEnable=1\n";
    // The last argument 1 replaces any MPX_SPOOL_DIR already in the environment.
    setenv("MPX_SPOOL_DIR", store.c_str(), 1);
    handlesBefore = MpxSpoolOpenHandleCount();
  }
  void TearDown() override {
    // A handle opened during the test and never closed shows up here as a higher count.
    EXPECT_EQ(MpxSpoolOpenHandleCount(), handlesBefore);
    unsetenv("MPX_SPOOL_DIR");
    std::filesystem::remove_all(store);
  }
  std::filesystem::path store;
  uint32_t handlesBefore = 0;
};

// The size protocol: a call with no buffer gets MPX_BUFFER_TOO_SMALL and the needed size, then a
// call with that size gets the value; key 0x0002 is UTF-16LE "1.52" with a two-byte NUL, 4 × 2 + 2
// = 10 bytes.
TEST_F(Exports, AnswerStoredValuesWithTheSizeProtocol) {
  const QueryContext context{};
  uint32_t size = 0;
  ASSERT_EQ(MPX_AccessRootDataBase(0x0002, &context, 0, nullptr, &size), MPX_BUFFER_TOO_SMALL);
  ASSERT_EQ(size, 10u);
  std::vector<uint8_t> text(size);
  ASSERT_EQ(MPX_AccessRootDataBase(0x0002, &context, size, text.data(), &size), MPX_OK);
  EXPECT_EQ(text, (std::vector<uint8_t>{'1', 0, '.', 0, '5', 0, '2', 0, 0, 0}));

  uint8_t pair[8];
  // The key has bits set above its low 16, and the drive export still answers it with 8 bytes.
  ASSERT_EQ(MPX_AccessDrvDataBase(0x00011006, &context, sizeof pair, pair, &size), MPX_OK);
  EXPECT_EQ(size, 8u);
  EXPECT_EQ(std::vector<uint8_t>(pair, pair + 8),
            (std::vector<uint8_t>{0x28, 0x23, 0x00, 0x00, 0xE0, 0x2E, 0x00, 0x00}));
}

// A null context fails with MPX_ERR_CONTEXT before the key is looked at, even for 0x5008, which no
// export covers.
TEST_F(Exports, EveryExportChecksContextThenRange) {
  const QueryContext context{};
  for (const Export& e : kExports) {
    // Seeded so the final check shows that none of the four failing calls wrote the size.
    uint32_t size = 0xDEADBEEF;
    EXPECT_EQ(e.fn(0x5008, nullptr, 0, nullptr, &size), MPX_ERR_CONTEXT) << e.name;
    EXPECT_EQ(e.fn(0x5008, &context, 0, nullptr, &size), MPX_NO_ANSWER) << e.name;
    // For the drive export these are 0x1000 and 0x2000.
    EXPECT_EQ(e.fn(e.firstKey - 1, &context, 0, nullptr, &size), MPX_NO_ANSWER) << e.name;
    EXPECT_EQ(e.fn(e.firstKey + 0x0FFF, &context, 0, nullptr, &size), MPX_NO_ANSWER) << e.name;
    EXPECT_EQ(size, 0xDEADBEEF) << e.name;
  }
}

// A context with only a printer name makes the export open the printer and close it again; a
// context that also carries a handle has that handle left open and still usable.
TEST_F(Exports, PrinterOpenedByNameIsClosedAndCallersHandleIsNot) {
  const std::u16string name = u"Desk";
  // Only the seventh field, the name, is set; the first field, where withHandle carries the
  // handle, is null.
  const QueryContext byName{nullptr, 0, 0, nullptr, 0, nullptr, name.c_str()};
  uint8_t buffer[16];
  uint32_t size = 0;
  EXPECT_EQ(MPX_AccessRootDataBase(0x0002, &byName, sizeof buffer, buffer, &size), MPX_OK);
  EXPECT_EQ(MpxSpoolOpenHandleCount(), handlesBefore);

  void* handle = nullptr;
  ASSERT_NE(OpenPrinterW(name.c_str(), &handle, nullptr), 0);
  const QueryContext withHandle{handle, 0, 0, nullptr, 0, nullptr, name.c_str()};
  EXPECT_EQ(MPX_AccessDrvDataBase(0x1006, &withHandle, sizeof buffer, buffer, &size), MPX_OK);
  // One above the baseline because the caller's own handle is still open.
  EXPECT_EQ(MpxSpoolOpenHandleCount(), handlesBefore + 1);
  uint32_t type = 0;
  uint32_t needed = 0;
  uint8_t value[4];
  EXPECT_EQ(GetPrinterDataW(handle, u"VrdUI_SilentModeEnable", &type, value, 4, &needed),
            MPX_ERROR_SUCCESS)
      << "the caller's handle still works";
  // Closing here restores the count that TearDown checks.
  ClosePrinter(handle);

  // No Nobody.ini exists in the store, yet the stored key 0x0002 is still answered.
  const QueryContext unknown{nullptr, 0, 0, nullptr, 0, nullptr, u"Nobody"};
  EXPECT_EQ(MPX_AccessRootDataBase(0x0002, &unknown, sizeof buffer, buffer, &size), MPX_OK);
}

TEST(ExportedSymbols, OnlyTheSixQueryFunctions) {
  // RTLD_NOW resolves every symbol at load time; RTLD_LOCAL keeps the library's symbols out of the
  // global scope.
  void* library = dlopen(MODELDB_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  for (const Export& e : kExports) {
    EXPECT_NE(dlsym(library, e.name), nullptr) << e.name;
  }
  // These internal C++ symbols must stay hidden, so dlsym must return null for each of them.
  for (const char* internal :
       {"_ZN3mdb8RunQueryERKNS_8QueryEnvENS_8CategoryEjPK12QueryContextjPvPj",
        "_ZN3mdb9LookupKeyERKNS_8QueryEnvEjPK12QueryContextPNS_6DbNodeE", "_ZN3mdb12ShippedImageEv",
        "_ZN3mdb10ShippedEnvEv", "_ZN4plat9HeapAllocEjb"}) {
    EXPECT_EQ(dlsym(library, internal), nullptr) << internal;
  }
  // Balances the dlopen above.
  dlclose(library);
}

// Where the image's nodes were written is the tools' business: the library holds the image
// and nothing of the provenance table built beside it (whose file names would show).
TEST(LibraryContents, NoSourceFileNames) {
  std::ifstream in(MODELDB_LIBRARY_PATH, std::ios::binary);
  ASSERT_TRUE(in) << MODELDB_LIBRARY_PATH;
  // Reads the whole library file as raw bytes so a plain substring search covers every section.
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_FALSE(bytes.empty());
  // None of these file names may appear anywhere in the library's bytes.
  for (const char* name : {"root.mdb", "drv.mdb", "internal.mdb", "tables.mdb"}) {
    EXPECT_EQ(bytes.find(name), std::string::npos) << name;
  }
}

}  // namespace
