/* A small file system for tests of a mount that stops answering: everything below "/slow"
 * (the folder itself included) waits while the flag file named first on the command line
 * exists, as a dead network mount would; "/fast" always answers.
 *
 *   korv_hangfs FLAG MOUNTPOINT [fuse options]      (runs in the foreground)
 *
 * The kernel is told to cache nothing, so every look at "/slow" reaches this program. */
#define FUSE_USE_VERSION 31
#include <fuse.h>

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static const char* flag_path;

struct node {
    const char* path;
    int folder;
    const char* content;
};

static const struct node nodes[] = {
    {"/", 1, NULL},
    {"/fast", 1, NULL},
    {"/fast/x.txt", 0, "x\n"},
    {"/slow", 1, NULL},
    {"/slow/a.txt", 0, "a\n"},
    {"/slow/b.txt", 0, "bb\n"},
    {"/slow/sub", 1, NULL},
};

static const struct node* find(const char* path)
{
    for (size_t i = 0; i < sizeof nodes / sizeof nodes[0]; ++i)
        if (strcmp(nodes[i].path, path) == 0)
            return &nodes[i];
    return NULL;
}

/* Holds a call for "/slow" while the flag is there. */
static void gate(const char* path)
{
    if (strncmp(path, "/slow", 5) != 0 || (path[5] != '\0' && path[5] != '/'))
        return;
    const struct timespec pause = {0, 10 * 1000 * 1000};
    while (access(flag_path, F_OK) == 0)
        nanosleep(&pause, NULL);
}

static void* hang_init(struct fuse_conn_info* conn, struct fuse_config* cfg)
{
    (void)conn;
    cfg->attr_timeout = 0;
    cfg->entry_timeout = 0;
    cfg->negative_timeout = 0;
    return NULL;
}

static int hang_getattr(const char* path, struct stat* st, struct fuse_file_info* fi)
{
    (void)fi;
    gate(path);
    const struct node* n = find(path);
    if (!n)
        return -ENOENT;
    memset(st, 0, sizeof *st);
    st->st_mode = n->folder ? S_IFDIR | 0755 : S_IFREG | 0644;
    st->st_nlink = n->folder ? 2 : 1;
    st->st_size = n->content ? (off_t)strlen(n->content) : 0;
    st->st_mtime = 1700000000;
    return 0;
}

static int hang_opendir(const char* path, struct fuse_file_info* fi)
{
    (void)fi;
    gate(path);
    const struct node* n = find(path);
    return !n ? -ENOENT : n->folder ? 0 : -ENOTDIR;
}

static int hang_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                        struct fuse_file_info* fi, enum fuse_readdir_flags flags)
{
    (void)offset;
    (void)fi;
    (void)flags;
    gate(path);
    if (!find(path))
        return -ENOENT;
    fill(buf, ".", NULL, 0, 0);
    fill(buf, "..", NULL, 0, 0);
    const size_t len = strcmp(path, "/") == 0 ? 0 : strlen(path);
    for (size_t i = 1; i < sizeof nodes / sizeof nodes[0]; ++i) {
        const char* p = nodes[i].path;
        if (strncmp(p, path, len) != 0 || p[len] != '/' || strchr(p + len + 1, '/'))
            continue;
        fill(buf, p + len + 1, NULL, 0, 0);
    }
    return 0;
}

static int hang_open(const char* path, struct fuse_file_info* fi)
{
    gate(path);
    const struct node* n = find(path);
    if (!n)
        return -ENOENT;
    if (n->folder)
        return -EISDIR;
    return (fi->flags & O_ACCMODE) == O_RDONLY ? 0 : -EACCES;
}

static int hang_read(const char* path, char* buf, size_t size, off_t offset, struct fuse_file_info* fi)
{
    (void)fi;
    gate(path);
    const struct node* n = find(path);
    if (!n || !n->content)
        return -ENOENT;
    const size_t len = strlen(n->content);
    if ((size_t)offset >= len)
        return 0;
    if (size > len - (size_t)offset)
        size = len - (size_t)offset;
    memcpy(buf, n->content + offset, size);
    return (int)size;
}

static const struct fuse_operations ops = {
    .getattr = hang_getattr,
    .open = hang_open,
    .read = hang_read,
    .opendir = hang_opendir,
    .readdir = hang_readdir,
    .init = hang_init,
};

int main(int argc, char* argv[])
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s FLAG MOUNTPOINT [fuse options]\n", argv[0]);
        return 2;
    }
    flag_path = argv[1];
    /* fuse_main takes the program name, the mount point and the options; -f keeps it here. */
    char* args[64];
    int n = 0;
    args[n++] = argv[0];
    args[n++] = "-f";
    for (int i = 2; i < argc && n < 63; ++i)
        args[n++] = argv[i];
    args[n] = NULL;
    return fuse_main(n, args, &ops, NULL);
}
