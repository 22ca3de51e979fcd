/* Copyright (C) 2026 Ostrel
 * SPDX-License-Identifier: GPL-3.0-or-later */

/* The floor for `cvn --menu`: a bare C program that sends the same request
 * line on the same socket and reads the one-line reply. */
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  struct sockaddr_un a;
  memset(&a, 0, sizeof a);
  a.sun_family = AF_UNIX;
  strncpy(a.sun_path, argv[1], sizeof a.sun_path - 1);
  if (connect(fd, (struct sockaddr*)&a, sizeof a) != 0) return 1;
  static const char line[] = "{\"cmd\": \"menu\"}\n";
  if (write(fd, line, sizeof line - 1) != (ssize_t)(sizeof line - 1)) return 1;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0)
    if (memchr(buf, '\n', (size_t)n)) break;
  close(fd);
  return n > 0 ? 0 : 1;
}
