/*
 * Chains the operations of a key through events: `run` waits for the event of the turn before it,
 * which that turn sets when destroyed.
 */
#include "core/utils/keyed_serial_executor.h"

namespace velorin {

KeyedSerialExecutor::KeyedSerialExecutor() : m_chains(std::make_shared<Chains>()) {}

int KeyedSerialExecutor::busyKeyCount() const {
    return static_cast<int>(m_chains->tails.size());
}

KeyedSerialExecutor::Turn::Turn(std::shared_ptr<Chains> chains, QString key)
    : m_chains(std::move(chains)), m_key(std::move(key)), m_mine(std::make_shared<AsyncEvent>()) {
    auto &tail = m_chains->tails[m_key];
    m_previous = std::move(tail);
    tail = m_mine;
}

KeyedSerialExecutor::Turn::~Turn() {
    m_mine->set();
    auto it = m_chains->tails.find(m_key);
    // A later turn may have become the tail; erasing it would let the next operation skip the
    // queue.
    if (it != m_chains->tails.end() && it->second == m_mine) m_chains->tails.erase(it);
}

} // namespace velorin
