#pragma once

#include <openssl/types.h>

#include <memory>

// As <openssl/ec.h> declares them, without the rest of it.
typedef struct ec_point_st EC_POINT;
typedef struct ECDSA_SIG_st ECDSA_SIG;

namespace velorin::openssl {

// Frees what OpenSSL allocated; numbers are wiped first, since scalars pass
// through them.
struct Free {
    void operator()(BIGNUM *number) const;
    void operator()(BN_CTX *context) const;
    void operator()(EC_POINT *point) const;
    void operator()(ECDSA_SIG *signature) const;
    void operator()(EVP_CIPHER_CTX *context) const;
    void operator()(EVP_PKEY *key) const;
    void operator()(EVP_PKEY_CTX *context) const;
};

template <typename T>
using Owned = std::unique_ptr<T, Free>;

// Leaves the thread's OpenSSL error queue as it was found. Qt's TLS reads
// the same queue after its own calls and must not meet our failures there.
class ErrorScope {
public:
    ErrorScope();
    ~ErrorScope();
    ErrorScope(const ErrorScope &) = delete;
    ErrorScope &operator=(const ErrorScope &) = delete;
};

// Throws std::runtime_error naming the step and OpenSSL's reason.
[[noreturn]] void fail(const char *step);

inline void check(bool ok, const char *step) {
    if (!ok) fail(step);
}

// Throws std::bad_alloc for a null result.
template <typename T>
Owned<T> own(T *allocated) {
    if (!allocated) throw std::bad_alloc();
    return Owned<T>(allocated);
}

} // namespace velorin::openssl
