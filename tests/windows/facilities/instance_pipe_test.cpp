/*
 * Checks how a first start holds a pipe named for its user and how a later start learns who holds
 * it. One InstancePipe claims the name and answers a single request through ServeOne on a server
 * thread, while a second one with the same scope claims from the test thread. The claim's result,
 * the return of ServeOne and a count of show requests together tell whether the two ends accepted
 * each other.
 */
#include "win32/facilities/instance_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace velorin::win32 {
namespace {

// The process id keeps two test runs at the same time from meeting on one pipe name.
std::wstring Scope(const wchar_t *name) {
    return std::wstring(L"velorin-test-") + name + L"-" + std::to_wstring(GetCurrentProcessId());
}

// Answers one fixed SID whatever it is asked about, so a pipe given this lookup takes the other
// end for a different user.
std::wstring AnotherUser(DWORD) {
    return L"S-1-5-21-1-2-3-1001";
}

TEST(InstancePipe, IsNamedForTheUser) {
    const InstancePipe pipe(Scope(L"name"));
    const std::wstring user = InstancePipe::CurrentUser();
    ASSERT_EQ(user.rfind(L"S-1-", 0), 0u);
    EXPECT_EQ(pipe.PipeName(), L"\\\\.\\pipe\\" + Scope(L"name") + L"-" + user);
}

TEST(InstancePipe, ALaterStartAsksTheFirstToShowAndEnds) {
    InstancePipe first(Scope(L"show"));
    ASSERT_EQ(first.ClaimInstance(), InstancePipe::Claim::FirstInstance);
    std::atomic<int> shows = 0;
    std::atomic<bool> served = false;
    std::thread server([&] { served = first.ServeOne([&] { ++shows; }, 10000); });
    InstancePipe later(Scope(L"show"));
    EXPECT_EQ(later.ClaimInstance(10000), InstancePipe::Claim::OtherInstanceShown);
    server.join();
    EXPECT_TRUE(served);
    EXPECT_EQ(shows, 1);
}

TEST(InstancePipe, AHolderOfAnotherUserIsNeitherAskedNorObeyed) {
    InstancePipe first(Scope(L"user"));
    ASSERT_EQ(first.ClaimInstance(), InstancePipe::Claim::FirstInstance);
    std::atomic<int> shows = 0;
    // Starts as true so that the final check passes only if ServeOne itself returned false.
    std::atomic<bool> served = true;
    std::thread server([&] { served = first.ServeOne([&] { ++shows; }, 10000); });
    // Seen from a start whose user differs from the holder's.
    InstancePipe later(Scope(L"user"), AnotherUser);
    EXPECT_EQ(later.ClaimInstance(10000), InstancePipe::Claim::HeldByAnotherUser);
    server.join();
    EXPECT_FALSE(served);
    EXPECT_EQ(shows, 0);
}

TEST(InstancePipe, AStartOfAnotherUserIsNotObeyed) {
    InstancePipe first(Scope(L"client"), AnotherUser);
    ASSERT_EQ(first.ClaimInstance(), InstancePipe::Claim::FirstInstance);
    std::atomic<int> shows = 0;
    std::thread server([&] { first.ServeOne([&] { ++shows; }, 10000); });
    InstancePipe later(Scope(L"client"));
    // Leaves open which refusal the later start reports; what matters is that it never counts as
    // shown.
    EXPECT_NE(later.ClaimInstance(3000), InstancePipe::Claim::OtherInstanceShown);
    server.join();
    EXPECT_EQ(shows, 0);
}

TEST(InstancePipe, AHolderThatDoesNotAnswerAsThisProgramIsToldApart) {
    InstancePipe probe(Scope(L"silent"));
    // Holds the pipe and never answers.
    HANDLE holder = CreateNamedPipeW(probe.PipeName().c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 64, 64, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    // ConnectNamedPipe blocks until a client connects, so it needs its own thread while the probe
    // claims.
    std::thread accept([&] { ConnectNamedPipe(holder, nullptr); });
    const ULONGLONG started = GetTickCount64();
    EXPECT_EQ(probe.ClaimInstance(500), InstancePipe::Claim::HeldByOtherProgram);
    // The bound is loose for slow machines, yet still shows that the 500 ms limit ends the wait on
    // a silent holder.
    EXPECT_LT(GetTickCount64() - started, 5000u);
    accept.join();
    CloseHandle(holder);
}

} // namespace
} // namespace velorin::win32
