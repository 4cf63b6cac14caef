// libssh, libarchive and libcrypto are opened by the first call of one of their functions, not
// at start; their functions called through the program's definitions reach the libraries; and a
// library, module or function that cannot be found is a reported failure, never a call through
// nothing.
#include <archive.h>
#include <archive_entry.h>
#include <libssh/libssh.h>
#include <openssl/evp.h>

#include "modules/ModuleApi.h"
#include "platform/LazyLibrary.h"
#include "platform/NameCodec.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using platform::TLazyLibrary;

namespace {

// A ZIP written and read back through the forwarders; empty when it went through unchanged,
// else what differed.
std::string ArchiveRoundTrip(const QByteArray& zipPath)
{
    const QByteArray name = "folder/notes.txt", data = "the same bytes back\n";
    struct archive* w = archive_write_new();
    const int fd = ::open(zipPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (archive_write_set_format_zip(w) != ARCHIVE_OK || archive_write_open_fd(w, fd) != ARCHIVE_OK)
        return "cannot write a ZIP";
    struct archive_entry* e = archive_entry_new();
    archive_entry_copy_pathname(e, name.constData());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0640);
    archive_entry_set_size(e, data.size());
    const bool written = archive_write_header(w, e) == ARCHIVE_OK
                      && archive_write_data(w, data.constData(), size_t(data.size())) == data.size()
                      && archive_write_close(w) == ARCHIVE_OK;
    archive_entry_free(e);
    archive_write_free(w);
    ::close(fd);
    if (!written)
        return "the entry was not written";

    struct archive* r = archive_read_new();
    archive_read_support_format_all(r);
    std::string result;
    struct archive_entry* got = nullptr;
    char buf[256] = {};
    if (archive_read_open_filename(r, zipPath.constData(), 1 << 16) != ARCHIVE_OK
        || archive_read_next_header(r, &got) != ARCHIVE_OK)
        result = std::string("cannot read it back: ") + (archive_error_string(r) ? archive_error_string(r) : "");
    else if (QByteArray(archive_entry_pathname(got)) != name || archive_entry_perm(got) != 0640)
        result = "another name or mode";
    else if (const la_ssize_t n = archive_read_data(r, buf, sizeof buf); n < 0 || QByteArray(buf, qsizetype(n)) != data)
        result = "other data";
    else if (archive_read_next_header(r, &got) != ARCHIVE_EOF)
        result = "more than one entry";
    archive_read_free(r);
    return result;
}

// SHA-1 of "abc" through the forwarders.
QByteArray Sha1OfAbc()
{
    EVP_MD* md = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char value[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool ok = md && ctx && EVP_DigestInit_ex(ctx, md, nullptr) && EVP_DigestUpdate(ctx, "abc", 3)
                 && EVP_DigestFinal_ex(ctx, value, &length);
    EVP_MD_CTX_free(ctx);
    return ok ? QByteArray(reinterpret_cast<const char*>(value), int(length)).toHex() : QByteArray();
}

// The first calls of each library's functions, in a process where nothing has called them yet:
// what went wrong, one line each.
std::string FirstCalls(const QByteArray& zip)
{
    std::string failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok)
            failures += what + "\n";
    };
    const char* ssh = platform::SshLibrary().Soname();
    const char* archive = platform::ArchiveLibrary().Soname();
    const char* crypto = platform::CryptoLibrary().Soname();
    for (const char* soname : {ssh, archive, crypto})
        check(!LibraryLoaded(soname), std::string(soname) + " is loaded at start");

    // The first calls come from several threads at once: each must find the library
    // opened and its functions in place.
    std::vector<std::thread> threads;
    std::atomic<int> go{0}, right{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            right += Sha1OfAbc() == "a9993e364706816aba3e25717850c26c9cd0d89d";
        });
    go = 1;
    for (std::thread& t : threads)
        t.join();
    check(right == 8, "the SHA-1 of abc came out right " + std::to_string(right) + " times of 8");
    check(LibraryLoaded(crypto), std::string(crypto) + " is not loaded after its first call");

    const std::string trip = ArchiveRoundTrip(zip);
    check(trip.empty(), "archive round trip: " + trip);
    check(LibraryLoaded(archive), std::string(archive) + " is not loaded after its first call");

    check(!LibraryLoaded(ssh), std::string(ssh) + " is loaded before its first call");
    ssh_session s = ssh_new();
    const unsigned int port = 2222;
    check(s && ssh_options_set(s, SSH_OPTIONS_HOST, "example.invalid") == SSH_OK
              && ssh_options_set(s, SSH_OPTIONS_PORT, &port) == SSH_OK && !ssh_is_connected(s),
          "an SSH session could not be made and set up");
    if (s)
        ssh_free(s);
    check(LibraryLoaded(ssh), std::string(ssh) + " is not loaded after its first call");
    QString error;
    check(platform::LoadSsh(&error) && platform::LoadArchive(&error) && platform::LoadCrypto(&error) && error.isEmpty(),
          "a loaded library reports a failure: " + error.toStdString());
    return failures;
}

} // namespace

// Run in a fresh process, where nothing has called them yet.
TEST(LazyLibraryDeathTest, EachLibraryIsOpenedByItsFirstCallAndServesIt)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TestDir dir;
    const QByteArray zip = platform::EncodeName(dir.filePath("round.zip"));
    EXPECT_EXIT(
        {
            const std::string failures = FirstCalls(zip);
            std::fputs(failures.c_str(), stderr);
            std::_Exit(failures.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LazyLibrary, AMissingLibraryOrFunctionIsAFailureWithItsReason)
{
    static const char* const kOne[] = {"archive_read_new"};
    static const char* const kWithMissing[] = {"archive_read_new", "archive_korvandel_none"};
    const std::string archive = platform::ArchiveLibrary().Soname();
    const struct {
        const char* soname;
        const char* const* names;
        std::size_t count;
        const char* why; // in the text after "<soname> could not be loaded: "
    } cases[] = {
        {"libkorvandel-none.so.0", kOne, 1, "libkorvandel-none.so.0: cannot open shared object file"},
        {archive.c_str(), kWithMissing, 2, "undefined symbol: archive_korvandel_none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.soname);
        TLazyLibrary library(c.soname, c.names, c.count);
        // The first look comes from several threads at once; all get the one outcome.
        std::vector<QString> errors(8);
        std::vector<int> loaded(8, -1);
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] { loaded[size_t(i)] = library.Load(&errors[size_t(i)]); });
        for (std::thread& t : threads)
            t.join();
        const QString prefix = QString::fromLatin1(c.soname) + QStringLiteral(" could not be loaded: ");
        EXPECT_TRUE(errors[0].startsWith(prefix)) << errors[0].toStdString();
        EXPECT_TRUE(errors[0].contains(QLatin1String(c.why))) << errors[0].toStdString();
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(loaded[size_t(i)], 0);
            EXPECT_EQ(errors[size_t(i)], errors[0]);
        }
        // Asked again it stays a failure, and a caller that wants no text gets none.
        EXPECT_FALSE(library.Load(nullptr));
    }
    // The same functions of a library that is there: loaded.
    TLazyLibrary present(archive.c_str(), kOne, 1);
    QString error;
    EXPECT_TRUE(present.Load(&error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_NE(present.Function(0), nullptr);
}

// A function called although its library could not be loaded ends the process with the reason
// rather than calling through nothing.
TEST(LazyLibraryDeathTest, AFunctionWithoutItsLibraryEndsTheProcessWithTheReason)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const char* const kNames[] = {"korvandel_open", "korvandel_close"};
    TLazyLibrary library("libkorvandel-none.so.0", kNames, 2);
    EXPECT_DEATH(library.Function(1), "libkorvandel-none.so.0 could not be loaded: .*needed for korvandel_close");
}

TEST(LazyLibrary, AMissingModuleOrFunctionIsAFailureWithItsReason)
{
    const struct {
        const char* module;
        const char* function;
        const char* error;
    } cases[] = {
        {"korvandel-none.so", "korvNone", "korvandel-none.so could not be loaded: not found"},
        {kHttpModule, "korvNone", "korvandel-http.so could not be loaded: no function korvNone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        for (int time = 0; time < 2; ++time) { // asked again, the same answer
            QString error;
            EXPECT_EQ(platform::ProgramModuleFunction(c.module, c.function, &error), nullptr);
            EXPECT_EQ(error.toStdString(), c.error);
        }
    }
}
