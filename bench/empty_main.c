/* What the static C runtime costs by itself: start-up and exit around an
   empty main. Shown beside the floor to tell the runtime's share apart. */
int main(void) { return 0; }
