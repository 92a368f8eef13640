#include "plugins/user_verification/pam_user_verification.h"

#include <QDir>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <security/pam_appl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace velorin::host {

namespace {

using platform::MethodCallResult;

void wipeAndFree(char *text) {
    if (!text) return;
    explicit_bzero(text, std::strlen(text));
    std::free(text);
}

// Answers every hidden question with the password; a question the program
// cannot answer (a visible one, such as a user name) ends the check.
int answerWithPassword(int count, const pam_message **messages, pam_response **responses, void *data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) return PAM_CONV_ERR;
    auto *replies = static_cast<pam_response *>(std::calloc(static_cast<size_t>(count), sizeof(pam_response)));
    if (!replies) return PAM_BUF_ERR;
    const auto *password = static_cast<const QByteArray *>(data);
    const auto giveUp = [&](int status) {
        for (int i = 0; i < count; ++i) wipeAndFree(replies[i].resp);
        std::free(replies);
        return status;
    };
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF:
            // PAM owns the copy from here and frees it.
            replies[i].resp = strndup(password->constData(), static_cast<size_t>(password->size()));
            if (!replies[i].resp) return giveUp(PAM_BUF_ERR);
            break;
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            return giveUp(PAM_CONV_ERR);
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

std::optional<QByteArray> currentUserName() {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return QByteArray(found->pw_name);
}

// Starts PAM with `service` for the user running the program and, with a
// password, checks it. Blocks: run it off the UI thread.
MethodCallResult runPam(const QString &service, const QByteArray *password) {
    const auto user = currentUserName();
    if (!user) return MethodCallResult::failure(QStringLiteral("the user running the program has no name"));
    const pam_conv conversation{answerWithPassword, const_cast<QByteArray *>(password)};
    pam_handle_t *handle = nullptr;
    int status = pam_start(service.toUtf8().constData(), user->constData(), &conversation, &handle);
    if (status != PAM_SUCCESS) {
        const QString error = QString::fromLocal8Bit(pam_strerror(handle, status));
        if (handle) pam_end(handle, status);
        return MethodCallResult::failure(QStringLiteral("PAM did not start the %1 service: %2").arg(service, error));
    }
    if (!password) {
        pam_end(handle, PAM_SUCCESS);
        return MethodCallResult::success(true);
    }
    status = pam_authenticate(handle, PAM_SILENT);
    const QString error = QString::fromLocal8Bit(pam_strerror(handle, status));
    pam_end(handle, status);
    switch (status) {
    case PAM_SUCCESS:
        return MethodCallResult::success(true);
    case PAM_AUTH_ERR:
    case PAM_CRED_INSUFFICIENT:
    case PAM_MAXTRIES:
        return MethodCallResult::success(false);
    default:
        return MethodCallResult::failure(QStringLiteral("PAM could not check the password (%1): %2").arg(service, error));
    }
}

MethodCallResult noService(const PamUserVerification::Services &services) {
    return MethodCallResult::failure(QStringLiteral("no PAM service %1 or %2 in %3")
                                         .arg(services.own, services.fallback, services.folders.join(QLatin1Char(' '))));
}

} // namespace

std::optional<QString> PamUserVerification::service() const {
    for (const QString &name : {m_services.own, m_services.fallback})
        for (const QString &folder : m_services.folders)
            if (QFileInfo(QDir(folder).filePath(name)).isFile()) return name;
    return std::nullopt;
}

QCoro::Task<MethodCallResult> PamUserVerification::isDeviceSupported() {
    const auto chosen = service();
    if (!chosen) co_return noService(m_services);
    auto start = [service = *chosen] { return runPam(service, nullptr); };
    auto started = co_await QtConcurrent::run(std::move(start));
    co_return started;
}

QCoro::Task<MethodCallResult> PamUserVerification::canCheckBiometrics() {
    co_return MethodCallResult::success(false);
}

QCoro::Task<MethodCallResult> PamUserVerification::authenticate(QString, platform::VerificationOptions) {
    co_return MethodCallResult::failure(QStringLiteral("PAM verifies the user's password, typed in the window"));
}

QCoro::Task<MethodCallResult> PamUserVerification::authenticateWithPassword(QString password) {
    const auto chosen = service();
    if (!chosen) co_return noService(m_services);
    auto check = [service = *chosen, password = std::move(password)]() mutable {
        QByteArray bytes = password.toUtf8();
        password.clear();
        auto result = runPam(service, &bytes);
        explicit_bzero(bytes.data(), static_cast<size_t>(bytes.size()));
        return result;
    };
    auto checked = co_await QtConcurrent::run(std::move(check));
    co_return checked;
}

} // namespace velorin::host
