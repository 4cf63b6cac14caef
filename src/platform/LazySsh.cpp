// The functions of libssh the SSH transport calls (network/SSHChannel.cpp), forwarded to the
// library opened on first use (LazyLibrary.h).
#include <libssh/libssh.h>

#include "platform/LazyLibrary.h"

// Rows that release something belong with the rows that hand it out, since memory allocated inside
// libssh has to go back through libssh: ssh_clean_pubkey_hash frees the hash from
// ssh_get_publickey_hash, ssh_string_free_char the text from ssh_session_export_known_hosts_entry,
// ssh_key_free the key from ssh_get_server_publickey, and ssh_knownhosts_entry_free the entry from
// ssh_known_hosts_parse_line. A row may span several lines and still counts as one:
// ssh_options_set is row 2 and ssh_connect row 3. The forwarders pass arguments and results
// through untouched, so the ownership rules and return codes callers see are libssh's own.
#define KORV_SSH_FUNCTIONS(X, L)                                                                                          \
    X(L, ssh_session, ssh_new, (void), ())                                                                                \
    X(L, void, ssh_free, (ssh_session session), (session))                                                                \
    X(L, int, ssh_options_set, (ssh_session session, enum ssh_options_e type, const void* value),                         \
      (session, type, value))                                                                                             \
    X(L, int, ssh_connect, (ssh_session session), (session))                                                              \
    X(L, void, ssh_disconnect, (ssh_session session), (session))                                                          \
    X(L, int, ssh_is_connected, (ssh_session session), (session))                                                         \
    X(L, const char*, ssh_get_error, (void* error), (error))                                                              \
    X(L, int, ssh_get_server_publickey, (ssh_session session, ssh_key* key), (session, key))                              \
    X(L, int, ssh_get_publickey_hash,                                                                                     \
      (const ssh_key key, enum ssh_publickey_hash_type type, unsigned char** hash, size_t* hlen),                         \
      (key, type, hash, hlen))                                                                                            \
    X(L, void, ssh_clean_pubkey_hash, (unsigned char** hash), (hash))                                                     \
    X(L, enum ssh_keytypes_e, ssh_key_type, (const ssh_key key), (key))                                                   \
    X(L, const char*, ssh_key_type_to_char, (enum ssh_keytypes_e type), (type))                                           \
    X(L, void, ssh_key_free, (ssh_key key), (key))                                                                        \
    X(L, enum ssh_known_hosts_e, ssh_session_is_known_server, (ssh_session session), (session))                           \
    X(L, int, ssh_known_hosts_parse_line, (const char* host, const char* line, struct ssh_knownhosts_entry** entry),       \
      (host, line, entry))                                                                                                \
    X(L, void, ssh_knownhosts_entry_free, (struct ssh_knownhosts_entry* entry), (entry))                                  \
    X(L, int, ssh_session_export_known_hosts_entry, (ssh_session session, char** pentry_string),                          \
      (session, pentry_string))                                                                                           \
    X(L, void, ssh_string_free_char, (char* s), (s))                                                                      \
    X(L, int, ssh_userauth_none, (ssh_session session, const char* username), (session, username))                        \
    X(L, int, ssh_userauth_list, (ssh_session session, const char* username), (session, username))                        \
    X(L, int, ssh_userauth_password, (ssh_session session, const char* username, const char* password),                   \
      (session, username, password))                                                                                      \
    X(L, int, ssh_userauth_kbdint, (ssh_session session, const char* user, const char* submethods),                       \
      (session, user, submethods))                                                                                        \
    X(L, int, ssh_userauth_kbdint_getnprompts, (ssh_session session), (session))                                          \
    X(L, const char*, ssh_userauth_kbdint_getprompt, (ssh_session session, unsigned int i, char* echo),                   \
      (session, i, echo))                                                                                                 \
    X(L, int, ssh_userauth_kbdint_setanswer, (ssh_session session, unsigned int i, const char* answer),                   \
      (session, i, answer))                                                                                               \
    X(L, ssh_channel, ssh_channel_new, (ssh_session session), (session))                                                  \
    X(L, int, ssh_channel_open_session, (ssh_channel channel), (channel))                                                 \
    X(L, int, ssh_channel_request_subsystem, (ssh_channel channel, const char* subsystem), (channel, subsystem))          \
    X(L, int, ssh_channel_write, (ssh_channel channel, const void* data, uint32_t len), (channel, data, len))             \
    X(L, int, ssh_channel_read_timeout, (ssh_channel channel, void* dest, uint32_t count, int is_stderr, int timeout_ms), \
      (channel, dest, count, is_stderr, timeout_ms))                                                                      \
    X(L, int, ssh_channel_read_nonblocking, (ssh_channel channel, void* dest, uint32_t count, int is_stderr),              \
      (channel, dest, count, is_stderr))                                                                                  \
    X(L, socket_t, ssh_get_fd, (ssh_session session), (session))                                                          \
    X(L, int, ssh_channel_is_eof, (ssh_channel channel), (channel))                                                       \
    X(L, int, ssh_channel_is_closed, (ssh_channel channel), (channel))                                                    \
    X(L, int, ssh_channel_close, (ssh_channel channel), (channel))                                                        \
    X(L, void, ssh_channel_free, (ssh_channel channel), (channel))

// The forwarder macro writes "return function(arguments);" for every row. C++ allows that in a
// void function when the expression is void too, so ssh_free and ssh_disconnect need no form of
// their own. The first forwarded call opens the library if LoadSsh has not done so, and threads
// arriving meanwhile wait in call_once until the lookup is finished. A failed opening is
// remembered and not tried again: LoadSsh keeps returning false with the same text, and installing
// the library helps only after the program is restarted.
KORV_LAZY_LIBRARY(platform::SshLibrary, KORV_SSH_SONAME, KORV_SSH_FUNCTIONS)

bool platform::LoadSsh(QString* error) { return SshLibrary().Load(error); }
