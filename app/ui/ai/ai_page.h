#pragma once

#include "ui/components/unavailable_page.h"

#include <optional>

namespace velorin {

// The AI image generation screen, opened to collect a finished job or
// without one. AI images are not available yet: the page says so.
class AiPage : public UnavailablePage {
    Q_OBJECT
public:
    explicit AiPage(std::optional<QString> jobId = std::nullopt, QWidget *parent = nullptr);

    const std::optional<QString> &jobId() const { return m_jobId; }

private:
    std::optional<QString> m_jobId;
};

} // namespace velorin
