// The program entry only wires the library: everything happens in cli_main.
int cli_main(int argc, char** argv);

int main(int argc, char** argv) { return cli_main(argc, argv); }
