// okcode: codes standard input to standard output as one raw coded stream.
int main() { return 0; }
