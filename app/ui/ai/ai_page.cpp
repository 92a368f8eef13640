#include "ui/ai/ai_page.h"

#include "l10n/app_strings.h"

namespace velorin {

AiPage::AiPage(std::optional<QString> jobId, QWidget *parent)
    : UnavailablePage(appStrings().tr2(QStringLiteral("AI images"), QStringLiteral("AI obrázky")), parent),
      m_jobId(std::move(jobId)) {
    setObjectName(QStringLiteral("aiPage"));
}

} // namespace velorin
