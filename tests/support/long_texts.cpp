#include "support/long_texts.h"

#include <QCoreApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <ctime>

namespace velorin::test {

namespace {

constexpr qsizetype kMegabyte = 1 << 20;

QString repeatedUntilAMegabyte(const QString &piece) {
    QString text;
    text.reserve(kMegabyte);
    while (text.size() * 2 < kMegabyte) text += piece;
    return text;
}

} // namespace

const QList<LongText> &longTexts() {
    static const QList<LongText> texts{
        {"a megabyte of mixed emoji",
         repeatedUntilAMegabyte(QStringLiteral("😀🇨🇿👨‍👩‍👧‍👦👍🏽❤️🎉🧑‍💻🏳️‍🌈👋🏻🔥"))},
        {"100,000 flags", QStringLiteral("🇨🇿").repeated(100'000)},
        {"a megabyte of \"a\"", QString(kMegabyte, QLatin1Char('a'))},
    };
    // The first text a process lays out loads the font database and the
    // fallback fonts (a scan of every font where the machine has no font
    // cache yet): a cost of the start that no text a peer sends adds to.
    // Paying it here keeps it out of what each test measures.
    static const bool warm = [] {
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        for (const auto &text : texts) painter.drawText(0, 32, text.text.left(64));
        return true;
    }();
    (void)warm;
    return texts;
}

std::chrono::nanoseconds threadCpuTime() {
    timespec used{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
}

double threadCpuMsOf(const std::function<void()> &work) {
    const auto before = threadCpuTime();
    work();
    return double((threadCpuTime() - before).count()) / 1e6;
}

double longestThreadCpuMsOf(std::initializer_list<std::function<void()>> steps) {
    double longest = 0;
    for (const auto &step : steps) longest = std::max(longest, threadCpuMsOf(step));
    return longest;
}

UiThreadHolds::UiThreadHolds() : m_last(threadCpuTime()) {
    QCoreApplication::instance()->installEventFilter(this);
}

double UiThreadHolds::longestMs() const {
    const auto sinceLast = threadCpuTime() - m_last;
    return double(std::max(m_longest, sinceLast).count()) / 1e6;
}

bool UiThreadHolds::eventFilter(QObject *, QEvent *) {
    const auto now = threadCpuTime();
    m_longest = std::max(m_longest, now - m_last);
    m_last = now;
    return false;
}

} // namespace velorin::test
