// Entry of the link check: the sample dialog is linked, never run.
int main() {
    return 0;
}
