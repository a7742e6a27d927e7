// The request pipe end to end: the accepting server, the receiver's pool and the request
// processors over real sockets.
#include "service/PipeCommnadReceiver.h"

#include "base/Event.h"
#include "base/Thread.h"
#include "bridge/ClipPipeline.h"
#include "bridge/tests/StoreFixture.h"
#include "platform/LastError.h"
#include "platform/NamedPipe.h"
#include "service/IRequestProcessorCallback.h"
#include "service/NamedPipeServer.h"
#include "service/RequestProcessorThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>

namespace {

class CTestCallback : public IRequestProcessorCallback {
public:
    IPennloftApplication* GetApplication() override { return m_pipeline.SignIn(nullptr); }
    void NotesAdded(const CImportReport&) override {}

private:
    CClipPipeline m_pipeline{nullptr, nullptr};
};

// A client of the request pipe.
class CClient {
public:
    CClient() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((m_pipe = OpenNamedPipe(kClipperPipeName, 5000)) == INVALID_HANDLE_VALUE &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~CClient() { Close(); }
    void Close() {
        if (m_pipe != INVALID_HANDLE_VALUE) {
            CloseHandle(m_pipe);
            m_pipe = INVALID_HANDLE_VALUE;
        }
    }
    bool IsOpen() const { return m_pipe != INVALID_HANDLE_VALUE; }
    bool Send(const std::string& message) {
        uint32_t written = 0;
        return WriteFile(m_pipe, message.data(), uint32_t(message.size()), &written);
    }
    std::string Receive() {
        std::string message;
        char chunk[1024];
        while (true) {
            uint32_t read = 0;
            bool ok = ReadFile(m_pipe, chunk, sizeof(chunk), &read);
            message.append(chunk, read);
            if (ok) {
                return message;
            }
            if (GetLastError() != ERROR_MORE_DATA) {
                return "(read failed: " + std::to_string(GetLastError()) + ")";
            }
        }
    }
    std::string Ask(const std::string& request) { return Send(request) ? Receive() : "(no send)"; }

private:
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
};

const std::string kPid = R"(<plclipper_request request="get_process_id"/>)";
std::string PidAnswer() {
    return "<plclipper_response process_id=\"" + std::to_string(getpid()) +
           "\" request=\"get_process_id\"/>\r\n";
}

// The receiver, counting the instances made and handed over, so the test knows when the
// accepting thread waits for a client.
class CCountingReceiver : public CPipeCommnadReceiver {
public:
    using CPipeCommnadReceiver::CPipeCommnadReceiver;
    void OnPipeCreated(CNamedPipeServer* server) override {
        CPipeCommnadReceiver::OnPipeCreated(server);
        ++created;
    }
    void OnConnected(CNamedPipeServer* server) override {
        CPipeCommnadReceiver::OnConnected(server);
        ++connected;
    }
    // The last call the accepting server makes, also when its thread unwinds.
    void OnDetach(CNamedPipeServer*) override { detached = true; }
    std::atomic<int> created{0};
    std::atomic<int> connected{0};
    std::atomic<bool> detached{false};
};

// Runs the accepting server with a receiver the test can look into.
class PipeServiceTest : public CStoreFixture {
protected:
    void SetUp() override {
        CStoreFixture::SetUp();
        ASSERT_TRUE(m_thread.Start(
            [](void* param) -> uint32_t {
                auto* self = static_cast<PipeServiceTest*>(param);
                CNamedPipeServer server(&self->m_receiver);
                server.Run(kClipperPipeName, kClipperPipeSddl);
                return 0;
            },
            this));
    }
    void TearDown() override {
        // Ended while it waits for a client, as at the service's shutdown.
        WaitUntil([&] { return m_receiver.created == m_receiver.connected + 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_thread.Terminate(0);
        WaitUntil([&] { return m_receiver.detached.load(); });
        HoldPool();
        m_receiver.Shutdown();
        for (CRequestProcessorThread* thread : m_stopped) {
            thread->Wait(30000);
            thread->Release();
        }
        CStoreFixture::TearDown();
    }
    std::vector<CRequestProcessorThread*> Pool() { return m_receiver.GetPool(); }
    // Keeps the pool's threads alive past Shutdown so the test can wait for them to end.
    void HoldPool() {
        for (CRequestProcessorThread* thread : Pool()) {
            thread->AddRef();
            m_stopped.push_back(thread);
        }
    }
    static void WaitUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    CTestCallback m_callback;
    CCountingReceiver m_receiver{&m_callback};
    CThread m_thread;
    std::vector<CRequestProcessorThread*> m_stopped;
};

TEST_F(PipeServiceTest, AnswersRequestsInOrderOnOneConnection) {
    CClient client;
    ASSERT_TRUE(client.IsOpen());
    EXPECT_EQ(client.Ask(kPid), PidAnswer());
    std::string error = client.Ask("<foo/>");
    EXPECT_NE(error.find("MissingTag"), std::string::npos) << error;
    std::string tags = client.Ask(R"(<plclipper_request request="get_tags"/>)");
    EXPECT_NE(tags.find("<plclipper_response"), std::string::npos) << tags;
    EXPECT_EQ(client.Ask(kPid), PidAnswer());
}

TEST_F(PipeServiceTest, ConcurrentClientsGetThreadsOfTheirOwnAndTheFirstIsReused) {
    {
        CClient first;
        CClient second;
        std::string answers[2];
        std::thread a([&] { answers[0] = first.Ask(kPid); });
        std::thread b([&] { answers[1] = second.Ask(kPid); });
        a.join();
        b.join();
        EXPECT_EQ(answers[0], PidAnswer());
        EXPECT_EQ(answers[1], PidAnswer());
        ASSERT_EQ(Pool().size(), 2u);
        EXPECT_FALSE(Pool()[0]->IsIdle());
        EXPECT_FALSE(Pool()[1]->IsIdle());
    }
    WaitUntil([&] { return Pool()[0]->IsIdle() && Pool()[1]->IsIdle(); });
    CClient third;
    EXPECT_EQ(third.Ask(kPid), PidAnswer());
    ASSERT_EQ(Pool().size(), 2u);
    EXPECT_FALSE(Pool()[0]->IsIdle()) << "the first pool thread serves the third client";
    EXPECT_TRUE(Pool()[1]->IsIdle());
}

TEST_F(PipeServiceTest, AnIdleThreadEndsAndStartsAgainForTheNextClient) {
    {
        CClient client;
        EXPECT_EQ(client.Ask(kPid), PidAnswer());
        Pool()[0]->SetIdleLimit(50);
    }
    WaitUntil([&] { return !Pool()[0]->IsRunning(); });
    CClient again;
    EXPECT_EQ(again.Ask(kPid), PidAnswer());
    EXPECT_EQ(Pool().size(), 1u);
}

TEST_F(PipeServiceTest, ClientsThatLeaveEarlyCostOnlyTheirConnection) {
    {
        CClient rude;
        ASSERT_TRUE(rude.IsOpen()); // leaves without a word
    }
    {
        CClient silent;
        silent.Send(kPid); // never reads its answer
    }
    CClient polite;
    EXPECT_EQ(polite.Ask(kPid), PidAnswer());
}

TEST_F(PipeServiceTest, TheReadyEventIsSetForEveryNewInstance) {
    CEvent ready;
    ASSERT_TRUE(ready.Create(kClipperPipeReadyEvent, false, false));
    for (int i = 0; i < 3; ++i) {
        CClient client;
        EXPECT_EQ(client.Ask(kPid), PidAnswer());
        EXPECT_TRUE(ready.Wait(30000)) << i;
    }
}

// The thread keeps a reference of its own only while it runs. A thread that started with the
// object could end (its idle time up) and free it before the pool took its reference, so a new
// one runs only when asked, after its creator holds a reference.
TEST(RequestProcessorThreadTest, RunsOnlyOnceItsCreatorHoldsAReference) {
    CTestCallback callback;
    auto* thread = new CRequestProcessorThread(&callback);
    EXPECT_FALSE(thread->HasHandle());
    thread->AddRef();
    thread->SetIdleLimit(1);
    ASSERT_TRUE(thread->Start());
    ASSERT_TRUE(thread->Wait(30000)); // ended, idle, with its own reference dropped
    EXPECT_EQ(thread->GetRefCount(), 1);
    thread->Release();
}

} // namespace
