#pragma once

#include "core/utils/app_exception.h"

namespace velorin {

// A media upload that failed, with a message ready for the user in the UI
// language of the moment. The cause tells a sender whether trying again later
// can help.
class MediaUploadException : public AppException {
public:
    enum class Cause {
        // No connection, or a time limit passed: worth another try once online.
        Offline,
        // The server failed (5xx): worth another try later.
        ServerFailure,
        // The server refused or misunderstood the upload (4xx, another
        // success than 200, no URL): trying again gives the same.
        Refused,
        // The file could not be read, or the address is refused.
        Local,
        // Every image and video of the batch was over the size limit, and
        // nothing else was given: there was nothing to send.
        TooLarge,
    };

    MediaUploadException(QString message, Cause cause) : AppException(std::move(message)), m_cause(cause) {}

    Cause cause() const { return m_cause; }
    bool isWorthRetrying() const { return m_cause == Cause::Offline || m_cause == Cause::ServerFailure; }

private:
    Cause m_cause;
};

} // namespace velorin
