/* Preloaded into the helper by tests (LD_PRELOAD) to stop it at an exact step: the N-th
 * move or removal of something in its staging folder. $KIT_STOP_AT holds rules separated
 * by commas, each "<move|remove>:<n>:<KILL|INT>"; $KIT_STOP_MATCH the text a path must
 * hold to be counted ("/staging/" unless set).
 *
 * KILL ends the process with SIGKILL before the n-th such call runs, as a power cut or
 * a kill -9 would; INT asks it to stop (SIGINT, as Ctrl-C does) and lets the call run.
 * A move is a rename of a counted path; a removal an unlink, remove or rmdir of one. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum kind { MOVE, REMOVE, KINDS };

struct rule {
  enum kind kind;
  long at;
  int sig;
};

static struct rule rules[8];
static int rule_count = -1;
static atomic_long counts[KINDS];
static const char* match = "/staging/";
static int helper = 0, log_calls = 0;

static void load_rules(void) {
  if (rule_count >= 0) return;
  rule_count = 0;
  helper = strcmp(program_invocation_short_name, "sorvane") == 0;
  log_calls = getenv("KIT_STOP_LOG") != NULL;
  const char* m = getenv("KIT_STOP_MATCH");
  if (m && *m) match = m;
  const char* spec = getenv("KIT_STOP_AT");
  if (!spec) return;
  char text[256];
  snprintf(text, sizeof text, "%s", spec);
  char* save = NULL;
  for (char* r = strtok_r(text, ",", &save); r && rule_count < 8; r = strtok_r(NULL, ",", &save)) {
    char what[16], sig[16];
    long at;
    if (sscanf(r, "%15[a-z]:%ld:%15[A-Z]", what, &at, sig) != 3) continue;
    struct rule* rule = &rules[rule_count++];
    rule->kind = strcmp(what, "move") == 0 ? MOVE : REMOVE;
    rule->at = at;
    rule->sig = strcmp(sig, "INT") == 0 ? SIGINT : SIGKILL;
  }
}

/* The path as the process sees it: relative ones joined to their folder descriptor's. */
static int counted(int dir, const char* path) {
  if (!path) return 0;
  if (path[0] == '/' || dir == AT_FDCWD) return strstr(path, match) != NULL;
  char link[64], folder[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  ssize_t n = readlink(link, folder, sizeof folder - 2);
  if (n < 0) return 0;
  folder[n] = '/';
  folder[n + 1] = '\0';
  return strstr(folder, match) != NULL || strstr(path, match) != NULL;
}

static void step(enum kind kind, int dir, const char* path) {
  load_rules();
  if (rule_count == 0 || !helper || !counted(dir, path)) return;
  long n = atomic_fetch_add(&counts[kind], 1) + 1;
  if (log_calls) fprintf(stderr, "stop_at: %s %ld %s\n", kind == MOVE ? "move" : "remove", n, path);
  for (int i = 0; i < rule_count; ++i) {
    if (rules[i].kind != kind || rules[i].at != n) continue;
    kill(getpid(), rules[i].sig);
  }
}

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))

int rename(const char* from, const char* to) {
  step(MOVE, AT_FDCWD, from);
  return NEXT(rename)(from, to);
}

int renameat(int fd, const char* from, int tofd, const char* to) {
  step(MOVE, fd, from);
  return NEXT(renameat)(fd, from, tofd, to);
}

int renameat2(int fd, const char* from, int tofd, const char* to, unsigned flags) {
  step(MOVE, fd, from);
  return NEXT(renameat2)(fd, from, tofd, to, flags);
}

int unlink(const char* path) {
  step(REMOVE, AT_FDCWD, path);
  return NEXT(unlink)(path);
}

int unlinkat(int fd, const char* path, int flags) {
  step(REMOVE, fd, path);
  return NEXT(unlinkat)(fd, path, flags);
}

int remove(const char* path) {
  step(REMOVE, AT_FDCWD, path);
  return NEXT(remove)(path);
}

int rmdir(const char* path) {
  step(REMOVE, AT_FDCWD, path);
  return NEXT(rmdir)(path);
}
