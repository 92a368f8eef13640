/*
 * Pairs OpenSSL objects with their matching free calls, turns failed steps into exceptions and
 * confines queued errors to a scope.
 */
#include "core/crypto/openssl_handles.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <stdexcept>
#include <string>

namespace velorin::openssl {

void Free::operator()(BIGNUM *number) const {
    BN_clear_free(number);
}

void Free::operator()(BN_CTX *context) const {
    BN_CTX_free(context);
}

void Free::operator()(EC_POINT *point) const {
    EC_POINT_clear_free(point);
}

void Free::operator()(ECDSA_SIG *signature) const {
    ECDSA_SIG_free(signature);
}

void Free::operator()(EVP_CIPHER_CTX *context) const {
    EVP_CIPHER_CTX_free(context);
}

void Free::operator()(EVP_PKEY *key) const {
    EVP_PKEY_free(key);
}

void Free::operator()(EVP_PKEY_CTX *context) const {
    EVP_PKEY_CTX_free(context);
}

ErrorScope::ErrorScope() {
    // Marks nest, so a scope opened inside another drops only the errors queued since its own
    // start.
    ERR_set_mark();
}

ErrorScope::~ErrorScope() {
    ERR_pop_to_mark();
}

void fail(const char *step) {
    std::string message = std::string(step) + " failed";
    // Peeking leaves the error queued; the caller's ErrorScope removes it as the exception
    // unwinds. With an empty queue the message names the step alone.
    if (const unsigned long code = ERR_peek_last_error()) {
        if (const char *reason = ERR_reason_error_string(code)) message += std::string(": ") + reason;
    }
    throw std::runtime_error(message);
}

} // namespace velorin::openssl
