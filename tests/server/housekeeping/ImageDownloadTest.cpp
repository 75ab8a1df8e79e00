#include "ImageUpdateTestSupport.h"

#include "Process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <map>
#include <thread>

namespace ImageUpdateTest
{
namespace
{
using Lines = std::vector<std::string>;

// A loopback HTTP/1.1 server of the test: it serves files by path, answers 404 to everything
// else, and asks for Basic credentials when it holds some.
class CHttpServer
{
public:
    CHttpServer(std::map<std::string, std::string> files, const std::string& credentials)
        : m_Files(std::move(files))
    {
        if (!credentials.empty())
        {
            std::string encoded(4 * ((credentials.size() + 2) / 3) + 1, '\0');
            const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                          reinterpret_cast<const unsigned char*>(credentials.data()),
                                          int(credentials.size()));
            m_Expected = "Basic " + encoded.substr(0, size_t(n));
        }
        m_Listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_Listen < 0 || ::bind(m_Listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_Listen, 16) != 0 ||
            ::getsockname(m_Listen, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
            ::pipe2(m_StopPipe, O_CLOEXEC) != 0)
            return;
        m_Port = ntohs(address.sin_port);
        m_Thread = std::thread([this] { Serve(); });
    }
    ~CHttpServer()
    {
        if (m_Thread.joinable())
        {
            (void)::write(m_StopPipe[1], "x", 1);
            m_Thread.join();
        }
        for (int fd : {m_Listen, m_StopPipe[0], m_StopPipe[1]})
            if (fd >= 0)
                ::close(fd);
    }
    CHttpServer(const CHttpServer&) = delete;
    CHttpServer& operator=(const CHttpServer&) = delete;

    uint16_t Port() const { return m_Port; }
    std::string Base() const { return "127.0.0.1:" + std::to_string(m_Port); }
    // "<path> <status>" of every request so far.
    Lines Requests()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Requests;
    }

private:
    void Serve()
    {
        for (;;)
        {
            pollfd fds[2] = {{m_Listen, POLLIN, 0}, {m_StopPipe[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN) != 0)
                return;
            const int client = ::accept4(m_Listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
            {
                Answer(client);
                ::close(client);
            }
        }
    }
    void Answer(int client)
    {
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536)
        {
            pollfd fd{client, POLLIN, 0};
            if (::poll(&fd, 1, 10000) <= 0)
                return;
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0)
                return;
            request.append(buffer, size_t(n));
        }
        const size_t start = request.find(' ') + 1;
        const std::string path = request.substr(start, request.find(' ', start) - start);
        std::string authorization;
        const size_t header = request.find("\r\nAuthorization: ");
        if (header != std::string::npos)
        {
            const size_t from = header + 17;
            authorization = request.substr(from, request.find("\r\n", from) - from);
        }
        std::string response;
        int status = 404;
        const auto file = m_Files.find(path);
        if (file != m_Files.end() && !m_Expected.empty() && authorization != m_Expected)
        {
            status = 401;
            response =
                "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"images\"\r\nContent-Length: "
                "0\r\n"
                "Connection: close\r\n\r\n";
        }
        else if (file != m_Files.end())
        {
            status = 200;
            response = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(file->second.size()) + "\r\nConnection: close\r\n\r\n" + file->second;
        }
        else
            response = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Requests.push_back(path + " " + std::to_string(status));
        }
        for (size_t done = 0; done < response.size();)
        {
            const ssize_t n = ::write(client, response.data() + done, response.size() - done);
            if (n <= 0)
                return;
            done += size_t(n);
        }
    }

    std::map<std::string, std::string> m_Files;
    std::string m_Expected;
    int m_Listen = -1;
    int m_StopPipe[2] = {-1, -1};
    uint16_t m_Port = 0;
    std::thread m_Thread;
    std::mutex m_Mutex;
    Lines m_Requests;
};

// Downloads with the host's wget against the test's server; fixed shell lines (the reboot) are
// recorded instead of run, every other program runs.
class ImageDownloadTest : public ImageUpdateFixture
{
protected:
    void SetUp() override
    {
        ImageUpdateFixture::SetUp();
        fs::create_directories(m_Root("/usr/bin"));
        fs::create_symlink("/usr/bin/wget", m_Root("/usr/bin/wget"));
        QW::Process::SetRunner(
            [this](const std::vector<std::string>& argv, const QW::Process::Options& options)
            {
                {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Started.push_back(argv);
                }
                if (argv.size() == 3 && argv[0] == "/bin/sh" && argv[1] == "-c")
                    return 0;
                return QW::Process::RunProgram(argv, options);
            });
    }
    void TearDown() override
    {
        ImageUpdateFixture::TearDown();
        QW::Process::SetRunner({});
    }
    void WatchFileStatus() { Engine().Subscribe("updateFileStatus", &m_Status, ".0"); }
    void Unwatch() { Engine().Unsubscribe("updateFileStatus", &m_Status, ".0"); }
    std::vector<std::vector<std::string>> Started()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return m_Started;
    }
    Lines ShellLines()
    {
        Lines lines;
        for (const auto& argv : Started())
            if (argv.size() == 3 && argv[0] == "/bin/sh")
                lines.push_back(argv[2]);
        return lines;
    }
    void Remote(const std::string& text) { Op("updateRemoteFtpPath", text); }
    // The bytes of an update image made for this unit.
    std::string ImageBytes(const Image_t& image = {})
    {
        MakeImage(image, "/srv/made.tar");
        return Read("/srv/made.tar");
    }

    std::mutex m_Mutex;
    std::vector<std::vector<std::string>> m_Started;
    CChangeSink m_Status;
};

TEST_F(ImageDownloadTest, TheFirstAlternativeThatAnswersIsCheckedInstalledAndRebooted)
{
    CHttpServer server({{"/live/korvalen-2.0.0.tar", ImageBytes()}}, "");
    Build();
    WatchFileStatus();
    Remote("http://" + server.Base() + "/{dead,live,,dead}/korvalen-2.0.0.tar");
    // The installation's waits run on the manual clock.
    ASSERT_TRUE(TestSupport::RunOnManualClock([this] { return m_Sink.WaitFor("updateStage=3"); }));
    ASSERT_TRUE(TestSupport::RunOnManualClock([this] { return m_Log.WaitForLine("RebootUnit():"); }));
    Unwatch();
    EXPECT_EQ(Value("updateCompletionCode"), "1");
    EXPECT_EQ(Active(), "korvalen-2.0.0");
    EXPECT_EQ(m_Status.Changes(), (Lines{"updateFileStatus=1"}));
    EXPECT_EQ(ShellLines(), (Lines{QW::Path::Resolve("/usr/sbin/reboot.sh") + "&"}));
    Lines requests = server.Requests();
    std::sort(requests.begin(), requests.end());
    EXPECT_EQ(requests, (Lines{"/dead/korvalen-2.0.0.tar 404", "/dead/korvalen-2.0.0.tar 404",
                               "/live/korvalen-2.0.0.tar 200"}));
    // The download took the name of the address; no partial file is left.
    EXPECT_EQ(m_Update->UpdateFilePath(), "/mnt/upload/korvalen-2.0.0.tar");
    for (const auto& entry : fs::directory_iterator(m_Root("/mnt/upload")))
        EXPECT_EQ(entry.path().filename(), "korvalen-2.0.0.tar");
    EXPECT_TRUE(m_Update->RebootAfterInstall());
}

TEST_F(ImageDownloadTest, WhenEveryAlternativeFailsTheStatusSaysSoOnce)
{
    CHttpServer server({}, "");
    Build();
    WatchFileStatus();
    // Nothing a shell would read in the address changes what runs.
    const std::string marker = m_Root("/tmp/ran");
    Remote("http://" + server.Base() + "/{a,b;touch " + marker + ",c`touch " + marker + "`,d$(touch " +
           marker + ")}/image\".tar");
    ASSERT_TRUE(m_Status.WaitFor("updateFileStatus=3"));
    ASSERT_TRUE(m_Log.WaitForLine("Get the remote ftp file failed.", 4));
    m_Update.reset();  // joins the workers
    Unwatch();
    EXPECT_EQ(m_Status.Changes(), (Lines{"updateFileStatus=3"}));
    EXPECT_FALSE(Exists("/tmp/ran"));
    EXPECT_EQ(server.Requests().size(), 4U);
    for (const auto& argv : Started())
        EXPECT_EQ(argv[0], "/usr/bin/wget");
    EXPECT_TRUE(ShellLines().empty());
}

TEST_F(ImageDownloadTest, AddressesWithoutAPlaceForAFileOrWithTooManyAlternativesAreRefused)
{
    Build();
    WatchFileStatus();
    std::string many = "http://127.0.0.1:9/{";
    for (int i = 0; i < 256; ++i)
        many += "h" + std::to_string(i) + ",";
    many += "}/image.tar";
    for (const std::string& text :
         {std::string("http://127.0.0.1:9/images/"), std::string("http://h/{a,b}/.."), many})
    {
        SCOPED_TRACE(text.substr(0, 40));
        m_Status.Clear();
        Remote(text);
        ASSERT_TRUE(m_Status.WaitFor("updateFileStatus=3"));
    }
    m_Update.reset();
    Unwatch();
    EXPECT_TRUE(Started().empty());
}

TEST_F(ImageDownloadTest, ThePasswordOfTheAddressReachesOnlyTheServer)
{
    CHttpServer server({{"/images/k.tar", ImageBytes()}}, "user:se cr%t");
    LogCapture process("qw.process");
    Build();
    WatchFileStatus();
    Remote("http://user:se%20cr%25t@" + server.Base() + "/images/k.tar");
    ASSERT_TRUE(TestSupport::RunOnManualClock([this] { return m_Sink.WaitFor("updateStage=3"); }));
    Unwatch();
    EXPECT_EQ(Value("updateCompletionCode"), "1");
    EXPECT_EQ(server.Requests(), (Lines{"/images/k.tar 401", "/images/k.tar 200"}));
    for (const auto& argv : Started())
        for (const std::string& arg : argv)
        {
            EXPECT_EQ(arg.find("se%20cr"), std::string::npos) << arg;
            EXPECT_EQ(arg.find("se cr"), std::string::npos) << arg;
        }
    for (const LogCapture* log : {&m_Log, &process})
        for (const std::string& line : log->Lines())
        {
            EXPECT_EQ(line.find("se%20cr"), std::string::npos) << line;
            EXPECT_EQ(line.find("se cr"), std::string::npos) << line;
        }
    EXPECT_TRUE(m_Log.WaitForLine("cmd: /usr/bin/wget --config="));
    // The settings file went with its download.
    for (const auto& entry : fs::directory_iterator(m_Root("/tmp")))
        EXPECT_EQ(entry.path().filename().string().rfind("korvalen-update-", 0), std::string::npos)
            << entry.path();
}
}  // namespace
}  // namespace ImageUpdateTest
