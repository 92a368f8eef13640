#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <initializer_list>

namespace velorin::test {

// The longest a text a peer sends may hold the UI thread at once, wherever
// it is shown.
inline constexpr double kUiThreadBoundMs = 100;

// Texts that a frame can carry and that take the longest to lay out.
struct LongText {
    const char *name;
    QString text;
};

// A megabyte of mixed emoji (faces, flags, joined families, skin tones),
// 100,000 flags, and a megabyte of "a".
const QList<LongText> &longTexts();

// The processor time the calling thread has used so far: what work on the UI
// thread costs it, however busy the machine is.
std::chrono::nanoseconds threadCpuTime();

// Milliseconds of the calling thread's processor time that `work` takes.
double threadCpuMsOf(const std::function<void()> &work);
// The most of them that any one of `steps` takes, run in their order: what
// holds the UI thread at once where each step is one event.
double longestThreadCpuMsOf(std::initializer_list<std::function<void()>> steps);

// The most processor time the UI thread spends between two events it
// handles while this lives: how long the window stops answering at once.
// The test's own code between its waits counts as well.
class UiThreadHolds : public QObject {
public:
    UiThreadHolds();
    double longestMs() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::chrono::nanoseconds m_last;
    std::chrono::nanoseconds m_longest{0};
};

} // namespace velorin::test
