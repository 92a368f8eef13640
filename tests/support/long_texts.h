#pragma once

#include <QList>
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

} // namespace velorin::test
