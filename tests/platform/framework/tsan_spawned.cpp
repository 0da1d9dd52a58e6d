// A test program that starts another program through QProcess and then
// hands values between its main thread and a thread of its own, as the
// whole-program tests hand sentences to their receiver thread. Modes:
//   locked     both sides take the mutex: nothing may be reported, and a
//              thread started after the child is no thread of a forked child
//   unlocked   the main thread writes without the mutex: a real race
#include <QProcess>
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const bool locked = std::string(argv[1]) == "locked";
    QProcess child;
    child.start("/bin/true", {});
    if (!child.waitForFinished(30000)) return 3;

    std::mutex mutex;
    std::deque<int> queue;
    std::atomic<bool> stop{false};
    int taken = 0;
    std::thread reader([&] {
        while (!stop) {
            {
                std::lock_guard lock(mutex);
                while (!queue.empty()) {
                    queue.pop_front();
                    ++taken;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int i = 0; i < 100; ++i) {
        if (locked) {
            std::lock_guard lock(mutex);
            queue.push_back(i);
        } else {
            queue.push_back(i);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    reader.join();
    std::thread later([] {});
    later.join();
    return 0;
}
