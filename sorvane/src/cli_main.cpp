// Placeholder entry until the command-line parser lands.
int cli_main(int, char**) { return 2; }
