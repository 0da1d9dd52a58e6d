/*
 * Checks who answers ShowMessageBox when no window is to appear. A live MessageBoxSink catches the
 * call, records its text, caption and flags, and replies from its queue, then with the value given
 * to its constructor. Without a sink the first button of the set is the reply. Later cases show
 * boxes from several threads and begin and end sinks, nested or under a running thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win/MsgBox.h"

namespace {

TEST(MessageBoxSinkTest, RecordsEveryBoxAndAnswersFromItsQueue) {
    MessageBoxSink sink(IDNO);
    sink.Answer(IDYES);
    sink.Answer(IDCANCEL);
    EXPECT_EQ(ShowMessageBox("first", "cap", MB_YESNO | MB_ICONQUESTION), IDYES);
    EXPECT_EQ(ShowMessageBox("second", "cap", MB_OKCANCEL), IDCANCEL);
    // Both queued answers are used up here, so the constructor's IDNO comes back even though these
    // flags ask for no such button.
    EXPECT_EQ(ShowMessageBox("third", "duruvi.ini", MB_TASKMODAL | MB_ICONEXCLAMATION), IDNO) << "fallback";
    const auto calls = sink.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].text, "first");
    EXPECT_EQ(calls[0].flags, unsigned(MB_YESNO | MB_ICONQUESTION));
    EXPECT_EQ(calls[2].caption, "duruvi.ini");
    EXPECT_EQ(calls[2].flags, unsigned(MB_TASKMODAL | MB_ICONEXCLAMATION));
    // Latin-1 text passes untouched.
    ShowMessageBox("Tiefe \xFC" "ber Grund", "\xB0", MB_OK);
    // The literal is split after \xFC because a hex escape swallows every hex digit that follows,
    // and the b of "ber" is one.
    EXPECT_EQ(sink.Calls().back().text, "Tiefe \xFC" "ber Grund");
    sink.Clear();
    EXPECT_TRUE(sink.Calls().empty());
}

TEST(MessageBoxSinkTest, WithoutASinkTheFirstButtonAnswers) {
    const struct {
        unsigned flags;
        int answer;
    } cases[] = {
        {MB_OK, IDOK},         {MB_OKCANCEL, IDOK},         {MB_ABORTRETRYIGNORE, IDABORT},
        {MB_YESNOCANCEL, IDYES}, {MB_YESNO | MB_ICONSTOP, IDYES}, {MB_RETRYCANCEL, IDRETRY},
    };
    for (const auto& c : cases) EXPECT_EQ(ShowMessageBox("no GUI", "test", c.flags), c.answer) << c.flags;
    {
        MessageBoxSink sink(IDCANCEL);
        EXPECT_EQ(ShowMessageBox("caught", "test", MB_OKCANCEL), IDCANCEL);
    }
    // The sink is gone: back to the default.
    EXPECT_EQ(ShowMessageBox("no GUI again", "test", MB_OKCANCEL), IDOK);
}

TEST(MessageBoxSinkTest, BoxesFromManyThreadsAreAllRecorded) {
    MessageBoxSink sink(IDRETRY);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                EXPECT_EQ(ShowMessageBox("thread " + std::to_string(t), "serial", MB_RETRYCANCEL), IDRETRY);
        });
    for (auto& th : threads) th.join();
    // Counted after the joins: 4 threads with 50 boxes each make 200, so a lost record shows up as
    // a smaller size.
    EXPECT_EQ(sink.Calls().size(), 200u);
}

TEST(MessageBoxSinkTest, NestedSinksAndSinksEndingUnderOtherThreads) {
    MessageBoxSink outer(IDABORT);
    {
        MessageBoxSink inner(IDIGNORE);
        EXPECT_EQ(ShowMessageBox("inner", "t", MB_ABORTRETRYIGNORE), IDIGNORE);
    }
    EXPECT_EQ(ShowMessageBox("outer", "t", MB_ABORTRETRYIGNORE), IDABORT) << "the outer sink is back";
    // The count is 1, not 2: the box shown while the inner sink lived went to that sink alone.
    EXPECT_EQ(outer.Calls().size(), 1u);

    // A sink may end while another thread is inside one of its boxes.
    std::atomic<bool> stop{false};
    std::thread shower([&] {
        while (!stop) ShowMessageBox("busy", "serial", MB_OK);
    });
    for (int i = 0; i < 200; ++i) MessageBoxSink brief(IDOK);
    stop = true;
    shower.join();
}

}  // namespace
