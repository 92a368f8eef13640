/*
 * Prints the processor time an `ElidedLabel` takes for each long text to be made, painted, resized
 * with its text set again, painted once more and shown as a tool tip. It holds no expectations, so
 * slow figures do not fail it.
 */
#include "ui/components/elided_label.h"
#include "ui/components/plain_tool_tip.h"
#include "ui/theme/shown_text.h"
#include "support/long_texts.h"
#include <QToolTip>
#include <QFontMetrics>
#include <gtest/gtest.h>
#include <cstdio>
namespace velorin {
TEST(Scratch, Steps) {
    QList<test::LongText> texts = test::longTexts();
    texts.append({"watches", QStringLiteral("⌚").repeated(100000)});
    // This character takes two UTF-16 units, so the text is 200000 units long against 100000 for
    // the watches.
    texts.append({"boxes", QStringLiteral("\U0001F7E5").repeated(100000)});
    for (int round = 0; round < 2; ++round)
    for (const auto &[name, text] : texts) {
        QWidget window;
        window.resize(2900, 40);
        ElidedLabel *label = nullptr;
        double b = test::threadCpuMsOf([&] { label = new ElidedLabel(text, &window); label->setGeometry(0, 0, 2900, 40); window.show(); });
        double c = test::threadCpuMsOf([&] { label->grab(); });
        double d = test::threadCpuMsOf([&] { label->resize(2500, 40); label->setFullText(text); });
        double e = test::threadCpuMsOf([&] { label->grab(); });
        double f = test::threadCpuMsOf([&] { QToolTip::showText(label->mapToGlobal(QPoint(5, 5)), label->toolTip(), label); });
        QToolTip::hideText();
        std::printf("%s: make %.1f paint %.1f again %.1f paint %.1f tip %.1f  shown %lld\n", name, b, c, d, e, f, (long long)label->text().size());
    }
}
}
