#pragma once

namespace velorin {
class MediaModule;
}

namespace velorin::test {

// While it lives, the program's media module cannot be loaded: every place
// that plays or shows media finds none, as in an installation that lost it.
class MediaModuleAbsent {
public:
    MediaModuleAbsent();
    ~MediaModuleAbsent();
    MediaModuleAbsent(const MediaModuleAbsent &) = delete;
    MediaModuleAbsent &operator=(const MediaModuleAbsent &) = delete;

private:
    MediaModule *m_kept;
};

} // namespace velorin::test
