/*
 * Parses JSON text into an ordered document through the library's event interface. Each event puts
 * a value in place by way of slotFor: at the root, at the end of the open array, or in the member
 * slot that key() has just chosen. A stack of open containers tracks the nesting, and key lookup
 * switches from scanning to an index as an object grows, so large objects do not cost a full scan
 * per key.
 */
#include "models/json_parse.h"

#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <vector>

namespace velorin {

namespace {

using Json = nlohmann::ordered_json;

// Small objects are searched member by member; past this size an object
// gets an index of its keys.
constexpr std::size_t kScannedMembers = 16;

// The member in place `i`: the container's operator[] looks up keys.
template <typename Members>
auto &memberAt(Members &members, std::size_t i) {
    return members.begin()[static_cast<std::ptrdiff_t>(i)];
}

// Builds the document from the parser's events, appending object members
// without the library's search for an existing key.
class DocumentBuilder {
public:
    explicit DocumentBuilder(Json &root) : m_root(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool number_integer(Json::number_integer_t value) { return place(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return place(value); }
    bool string(Json::string_t &value) { return place(std::move(value)); }
    bool binary(Json::binary_t &value) { return place(Json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        // slotFor runs before the push, so it still sees the parent at the back of the stack.
        m_open.push_back(Open{slotFor(Json::object()), {}});
        return true;
    }

    bool key(Json::string_t &name) {
        Open &open = m_open.back();
        auto &members = open.container->get_ref<Json::object_t &>();
        // A repeated key reuses its member: {"a":1,"b":2,"a":3} ends as a=3, b=2, with the last
        // value in the first position.
        if (const auto known = find(open, members, name)) {
            m_memberSlot = &memberAt(members, *known).second;
            return true;
        }
        // Must come before the append: the name is moved away there, and the current size is the
        // position the new member will get.
        if (!open.index.empty()) open.index.emplace(name, members.size());
        // The null only holds the place until the value event overwrites it.
        members.emplace_back(std::move(name), nullptr);
        m_memberSlot = &members.back().second;
        return true;
    }

    bool end_object() {
        m_open.pop_back();
        return true;
    }

    bool start_array(std::size_t) {
        m_open.push_back(Open{slotFor(Json::array()), {}});
        return true;
    }

    bool end_array() {
        m_open.pop_back();
        return true;
    }

    template <typename Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &) {
        // Returning false ends the parse without an exception; numbers too large to represent
        // arrive here as well.
        return false;
    }

private:
    struct Open {
        // Points into the parent's storage. It stays valid because the parent cannot grow until
        // this container is closed and popped.
        Json *container;
        // Filled once the object outgrows kScannedMembers.
        std::unordered_map<std::string, std::size_t> index;
    };

    static std::optional<std::size_t> find(Open &open, const Json::object_t &members, const std::string &name) {
        // With 16 members present, the 17th key builds the index over places 0 to 15; from then on
        // key() adds each new member itself.
        if (open.index.empty() && members.size() >= kScannedMembers) {
            for (std::size_t i = 0; i < members.size(); ++i) open.index.emplace(memberAt(members, i).first, i);
        }
        if (open.index.empty()) {
            for (std::size_t i = 0; i < members.size(); ++i)
                if (memberAt(members, i).first == name) return i;
            return std::nullopt;
        }
        const auto known = open.index.find(name);
        if (known == open.index.end()) return std::nullopt;
        return known->second;
    }

    template <typename Value>
    bool place(Value &&value) {
        slotFor(Json(std::forward<Value>(value)));
        return true;
    }

    // Puts the value where the document expects the next one and returns
    // where it now lives.
    Json *slotFor(Json value) {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json *container = m_open.back().container;
        if (container->is_array()) {
            auto &elements = container->get_ref<Json::array_t &>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *m_memberSlot = std::move(value);
        // Used once per key. Nested objects overwrite m_memberSlot, but the parent's next value is
        // preceded by a key that sets it again.
        return m_memberSlot;
    }

    Json &m_root;
    std::vector<Open> m_open;
    Json *m_memberSlot = nullptr;
};

} // namespace

// Empty text, malformed text or anything left over after the document gives nullopt, and the
// partly built document is dropped. The text "null" is valid and gives a filled optional holding a
// JSON null, so callers have to tell the two apart.
std::optional<nlohmann::ordered_json> parseJson(std::string_view text) {
    Json document;
    DocumentBuilder builder(document);
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) return std::nullopt;
    return document;
}

} // namespace velorin
