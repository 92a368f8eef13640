#pragma once

#include "support/ui_fixture.h"
#include "ui/components/overlay_host.h"

#include <QSize>
#include <QWidget>

#include <memory>

namespace velorin {
class Typography;
} // namespace velorin

namespace velorin::test {

// A shown root in the program's dark theme with an overlay host over it, for
// the dialogs and sheets that open there, and the typography of the UI
// settings, built at first use.
class OverlayFixture : public UiFixture {
protected:
    explicit OverlayFixture(QSize rootSize = QSize(800, 720));
    ~OverlayFixture() override;

    void SetUp() override;
    Typography &typo();

    QWidget root;
    OverlayHost host{&root};

private:
    QSize m_rootSize;
    std::unique_ptr<Typography> m_typography;
};

} // namespace velorin::test
