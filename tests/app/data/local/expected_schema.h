#pragma once

#include <QStringList>

namespace velorin::test {

// Each table as it is declared: "name|type|notnull|default|pk" per column.
struct ExpectedTable {
    // Compared and printed as a Latin-1 text, so it has to match the name in the file exactly.
    const char *name;
    // The default is the SQL literal with its quotes: `''` is an empty text default, while nothing
    // between the bars means no default. The last field is the column's place in the primary key,
    // counted from 1, so user_phone is 2.
    QStringList columns;
};

inline const ExpectedTable kExpectedTables[] = {
    {"messages",
     {"id|TEXT|1||1", "chat_id|TEXT|1||0", "sender|TEXT|1||0", "text|TEXT|1||0", "timestamp|INTEGER|1||0",
      "status|TEXT|1|'sent'|0", "is_read|INTEGER|1|0|0", "reactions|TEXT|1|'{}'|0", "image_url|TEXT|0||0",
      "video_url|TEXT|0||0", "audio_url|TEXT|0||0", "gif_url|TEXT|0||0", "reply_to_id|TEXT|0||0",
      "audio_samples|TEXT|0||0", "is_edited|INTEGER|1|0|0", "is_pinned|INTEGER|1|0|0",
      "is_file_pinned|INTEGER|1|0|0", "poll_data|TEXT|0||0", "event_data|TEXT|0||0", "location_data|TEXT|0||0",
      "pending_decrypt_ciphertext|TEXT|0||0", "file_url|TEXT|0||0", "file_name|TEXT|0||0",
      "file_size_bytes|INTEGER|0||0", "group_content_key|TEXT|0||0", "arrived_unsealed|INTEGER|1|0|0"}},
    {"contacts",
     {"phone|TEXT|1||1", "name|TEXT|1||0", "profile_photo_url|TEXT|0||0", "last_message|TEXT|1|''|0",
      "last_message_timestamp|INTEGER|0||0", "unread_count|INTEGER|1|0|0", "category|TEXT|0||0",
      "is_archived|INTEGER|1|0|0", "muted_until|INTEGER|0||0", "is_blocked|INTEGER|1|0|0",
      "is_manual_name|INTEGER|1|0|0", "last_message_status|TEXT|0||0", "is_last_message_mine|INTEGER|1|0|0"}},
    {"group_members", {"group_id|TEXT|1||1", "user_phone|TEXT|1||2"}},
    {"media_outbox",
     {"id|TEXT|1||1", "my_phone|TEXT|1||0", "contact_phone|TEXT|1||0", "image_paths|TEXT|0||0",
      "video_paths|TEXT|0||0", "gif_paths|TEXT|0||0", "audio_path|TEXT|0||0", "audio_samples|TEXT|0||0",
      "file_path|TEXT|0||0", "file_name|TEXT|0||0", "file_size_bytes|INTEGER|0||0", "reply_to_id|TEXT|0||0",
      "status|TEXT|1|'pending'|0", "created_at|INTEGER|1||0"}},
    {"pending_actions",
     {"id|INTEGER|1||1", "message_id|TEXT|1||0", "room_id|TEXT|1||0", "action_type|TEXT|1||0",
      "action_data|TEXT|0||0", "created_at|INTEGER|1||0"}},
    {"ratchet_sessions",
     {"address|TEXT|1||1", "state|TEXT|1||0", "version|INTEGER|1|0|0", "pending_initial_header|TEXT|0||0",
      "updated_at|INTEGER|1||0"}},
    {"local_prekeys",
     {"kind|TEXT|1||1", "key_id|INTEGER|1||2", "public_key|TEXT|1||0", "private_key|TEXT|1||0",
      "signature|TEXT|0||0", "created_at|INTEGER|1||0"}},
};

// Written as "table.column". The type text alone cannot tell these apart: contacts.unread_count is
// also "INTEGER|1|0|0" but holds a count.
inline const QStringList kBooleanColumns = {"messages.is_read",        "messages.is_edited",      "messages.is_pinned",
                                     "messages.is_file_pinned", "messages.arrived_unsealed", "contacts.is_archived",    "contacts.is_blocked",
                                     "contacts.is_manual_name", "contacts.is_last_message_mine"};

} // namespace velorin::test
