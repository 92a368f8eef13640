#pragma once

namespace velorin {

class Providers;

// The AI image generation of the process. It reads the registry entries it
// needs when it works; AI images are not available yet, so it never starts a
// job. The AI subsystem fills it in behind this interface.
class AiGenerationService {
public:
    explicit AiGenerationService(Providers &providers) : m_providers(providers) {}

    bool isAvailable() const { return false; }

private:
    Providers &m_providers;
};

} // namespace velorin
