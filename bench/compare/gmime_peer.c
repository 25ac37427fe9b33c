/*
 * gmime_peer - GMime doing the tasks of xamo_compare (parse, extract), for
 * bench/compare/compare_peers.py. Built there when pkg-config knows gmime-3.0.
 *
 *   gmime_peer parse FILE        parse, then decode every leaf part into memory
 *   gmime_peer extract FILE DIR  save every part that has a file name, decoded
 */
#include <gmime/gmime.h>

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

/* Returns a message the caller must unref, or NULL when the file can't be opened or parsed. */
static GMimeMessage* load(const char* path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) {
        perror(path);
        return NULL;
    }
    /* A mapped stream, as GMime's own tools read files. */
    GMimeStream* stream = g_mime_stream_mmap_new(fd, PROT_READ, MAP_PRIVATE);
    /* A file that can't be mapped is read through the plain descriptor instead. */
    if (stream == NULL)
        stream = g_mime_stream_fs_new(fd);
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, NULL);
    /* These drop only this function's references; whatever still uses the stream keeps its own. */
    g_object_unref(parser);
    g_object_unref(stream);
    return message;
}

/* dir selects the task: NULL counts parts, a directory counts files. bytes serves both. */
struct totals {
    long long parts, bytes, files;
    const char* dir;
};

/* Called by g_mime_message_foreach for each object it visits, with data pointing to main's totals. */
static void leaf(GMimeObject* parent, GMimeObject* part, gpointer data) {
    (void)parent;
    struct totals* t = data;
    /* Multipart containers stop here; the foreach walks into their children itself. */
    if (!GMIME_IS_PART(part))
        return;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part));
    if (content == NULL)
        return;
    if (t->dir == NULL) {
        GMimeStream* memory = g_mime_stream_mem_new();
        /* Writing the wrapper undoes the transfer encoding, so the stream's length is the decoded
           size. */
        g_mime_data_wrapper_write_to_stream(content, memory);
        t->bytes += (long long)g_mime_stream_length(memory);
        t->parts++;
        g_object_unref(memory);
        return;
    }
    const char* name = g_mime_part_get_filename(GMIME_PART(part));
    /* A slash would point the path to another directory, so such a part is skipped and not
       counted. */
    if (name == NULL || strchr(name, '/') != NULL)
        return;
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", t->dir, name);
    /* O_EXCL refuses a name that already exists: with two parts called a.txt, the first is
       written, the second is reported and left out of files. */
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
        perror(path);
        return;
    }
    GMimeStream* out = g_mime_stream_fs_new(fd);
    t->bytes += g_mime_data_wrapper_write_to_stream(content, out);
    g_mime_stream_flush(out);
    /* The stream owns fd, so dropping the last reference also closes the file. */
    g_object_unref(out);
    t->files++;
}

int main(int argc, char** argv) {
    if (!((argc == 3 && strcmp(argv[1], "parse") == 0) ||
          (argc == 4 && strcmp(argv[1], "extract") == 0))) {
        fprintf(stderr, "usage: gmime_peer parse FILE | extract FILE DIR\n");
        return 2;
    }
    g_mime_init();
    GMimeMessage* message = load(argv[2]);
    if (message == NULL)
        return 1;
    /* Only extract has four arguments, so parse leaves dir NULL. */
    struct totals t = {0, 0, 0, argc == 4 ? argv[3] : NULL};
    g_mime_message_foreach(message, leaf, &t);
    if (t.dir == NULL)
        printf("parts=%lld body_bytes=%lld\n", t.parts, t.bytes);
    else
        printf("files=%lld bytes=%lld\n", t.files, t.bytes);
    /* The message has to go before GMime shuts down. */
    g_object_unref(message);
    g_mime_shutdown();
    return 0;
}
