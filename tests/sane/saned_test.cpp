// The backend behind saned on the loopback interface, started the standard
// ways: standalone as an unprivileged user (-l -u), and inetd style (one
// saned per connection, as that user, without HOME). The user is nobody,
// whose home does not exist: the backend's settings go to a private folder
// under the temporary folder. Needs root (saned changes user) and saned's
// port 6566 free on 127.0.0.1 (the net backend reaches no other port).
#include <arpa/inet.h>
#include <dirent.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <iterator>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/common/fixtures.h"

namespace {

constexpr int kSanePort = 6566;

#ifndef TREVOLUX_TEST_ASAN_RUNTIME
#define TREVOLUX_TEST_ASAN_RUNTIME ""
#endif

// A socket listening on 127.0.0.1:6566, or -1 when the port is taken.
int Listen() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(kSanePort);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

class Saned : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "saned changes its user only when started as root";
        if (access("/usr/sbin/saned", X_OK) != 0) GTEST_SKIP() << "no saned";
        const passwd* user = getpwnam("nobody");
        if (!user) GTEST_SKIP() << "no user nobody";
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        const int probe = Listen();
        if (probe < 0) GTEST_SKIP() << "port 6566 on 127.0.0.1 is in use";
        close(probe);
        // nobody reads the configuration and writes into tmp only.
        chmod(dir_.path.c_str(), 0755);
        std::system(("mkdir -p " + dir_.File("server") + " " + dir_.File("client") + " " + dir_.File("tmp")).c_str());
        chmod(dir_.File("tmp").c_str(), 01777);
        std::ofstream(dir_.File("server/dll.conf")) << "trevolux\n";
        std::ofstream(dir_.File("server/trevolux.conf")) << "100 5 gray800\n";
        std::ofstream(dir_.File("server/saned.conf")) << "127.0.0.1\n";
        std::ofstream(dir_.File("client/dll.conf")) << "net\n";
        std::ofstream(dir_.File("client/net.conf")) << "127.0.0.1\n";
        for (const char* f : {"server", "client", "server/dll.conf", "server/trevolux.conf", "server/saned.conf",
                              "client/dll.conf", "client/net.conf"})
            chmod(dir_.File(f).c_str(), 0755);
    }
    void TearDown() override {
        if (saned_ > 0) {
            kill(saned_, SIGTERM);
            waitpid(saned_, nullptr, 0);
        }
    }

    // saned's environment: the backend from the build, no runtime folder.
    void ServerEnvironment(bool withHome) {
        setenv("SANE_CONFIG_DIR", dir_.File("server").c_str(), 1);
        setenv("LD_LIBRARY_PATH", (BuildDir() + "/lib").c_str(), 1);
        setenv("TMPDIR", dir_.File("tmp").c_str(), 1);
        setenv("SANE_DEBUG_TREVOLUX", "3", 1);
        unsetenv("XDG_RUNTIME_DIR");
        if (!withHome) unsetenv("HOME");
        // A sanitized backend in an unsanitized saned: the runtime goes first.
        // LeakSanitizer cannot look at a process that changed its user: none in saned.
        if (*TREVOLUX_TEST_ASAN_RUNTIME) {
            setenv("LD_PRELOAD", TREVOLUX_TEST_ASAN_RUNTIME, 1);
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        }
    }

    // scanimage through the net backend; the picture's rows, -1 when none.
    int ScanThroughSaned(std::string* output, const std::string& length = "10") {
        const ShellOutcome r = RunShell("cd " + dir_.path + " && env SANE_CONFIG_DIR=" + dir_.File("client") +
                                        " timeout 60 scanimage -d net:127.0.0.1:trevolux:100 --resolution 100 -y " +
                                        length + " --format=pnm -o net.pnm");
        *output = r.output;
        if (r.status != 0) return -1;
        return QImage(QString::fromStdString(dir_.File("net.pnm"))).height();
    }

    // The private settings folder the backend made for nobody.
    void ExpectPrivateFolder() {
        struct stat st {};
        const std::string folder = dir_.File("tmp/trevolux-sane-" + std::to_string(uid_));
        ASSERT_EQ(lstat(folder.c_str(), &st), 0) << folder;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, uid_);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }

    // The "Uid:" line (real, effective, saved, file system) of the helper
    // running with its settings under this test's tmp; empty when none runs.
    std::string HelperUids() {
        DIR* proc = opendir("/proc");
        std::string uids;
        for (dirent* e; proc && uids.empty() && (e = readdir(proc));) {
            const std::string base = std::string("/proc/") + e->d_name;
            std::ifstream environ(base + "/environ");
            const std::string env((std::istreambuf_iterator<char>(environ)), std::istreambuf_iterator<char>());
            if (env.find("TREVOLUX_WINDIR=" + dir_.File("tmp")) == std::string::npos) continue;
            std::ifstream status(base + "/status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("Uid:", 0) == 0) uids = line;
        }
        if (proc) closedir(proc);
        return uids;
    }

    TempDir dir_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t saned_ = -1;
};

TEST_F(Saned, StandaloneAsAnUnprivilegedUser) {
    saned_ = fork();
    if (saned_ == 0) {
        ServerEnvironment(true);  // root's HOME, which nobody cannot write
        execl("/usr/sbin/saned", "saned", "-l", "-u", "nobody", "-b", "127.0.0.1", "-e", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(saned_, 0);
    std::string output;
    int rows = -1;
    for (int attempt = 0; attempt < 50 && rows < 0; ++attempt) {  // until saned listens
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rows = ScanThroughSaned(&output);
    }
    EXPECT_EQ(rows, 39) << output;  // 0.39 in at 100 dpi
    ExpectPrivateFolder();

    // saned changed only its effective user: the helper's real one is nobody
    // too (no secure-execution mode, and no way back to root).
    std::thread longer([&] { ScanThroughSaned(&output, "100"); });
    std::string uids;
    for (int i = 0; i < 100 && uids.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        uids = HelperUids();
    }
    longer.join();
    const std::string id = std::to_string(uid_);
    EXPECT_EQ(uids, "Uid:\t" + id + "\t" + id + "\t" + id + "\t" + id);
}

TEST_F(Saned, InetdStyleWithoutHome) {
    const int listener = Listen();
    ASSERT_GE(listener, 0);
    // The super-server: one saned per connection on its standard input and
    // output, as the user inetd.conf names.
    saned_ = fork();
    if (saned_ == 0) {
        for (;;) {
            const int c = accept4(listener, nullptr, nullptr, 0);
            if (c < 0) _exit(1);
            if (fork() == 0) {
                ServerEnvironment(false);
                if (dup2(c, 0) < 0 || dup2(c, 1) < 0 || setgroups(0, nullptr) != 0 || setgid(gid_) != 0 ||
                    setuid(uid_) != 0)
                    _exit(127);
                execl("/usr/sbin/saned", "saned", static_cast<char*>(nullptr));
                _exit(127);
            }
            close(c);
            while (waitpid(-1, nullptr, WNOHANG) > 0) {
            }
        }
    }
    close(listener);
    ASSERT_GT(saned_, 0);
    std::string output;
    EXPECT_EQ(ScanThroughSaned(&output), 39) << output;
    ExpectPrivateFolder();
}

}  // namespace
