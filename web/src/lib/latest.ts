// Requests whose answers may arrive out of order, where only the newest counts (the Find a verse
// box looks up on every change): each request is numbered, and an answer is used only when no
// newer request has been made since.
export class Latest {
  private issued = 0;

  async run<T>(work: () => Promise<T>, take: (value: T) => void): Promise<boolean> {
    const ticket = ++this.issued;
    const value = await work();
    if (ticket !== this.issued) return false;
    take(value);
    return true;
  }

  // Answers of requests made so far are no longer wanted (the box was emptied).
  cancel(): void {
    this.issued++;
  }
}
