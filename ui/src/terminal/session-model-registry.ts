// A page-wide table of one model per live terminal session.
export class SessionModelRegistry<T> {
  private readonly models = new Map<string, T>();

  constructor(private readonly make: () => T) {}

  /** The model of `id`, created and stored when there is none yet. */
  register(id: string): T {
    let model = this.models.get(id);
    if (model === undefined) {
      model = this.make();
      this.models.set(id, model);
    }
    return model;
  }

  /** The model of `id`, or null. */
  get(id: string): T | null {
    return this.models.get(id) ?? null;
  }

  unregister(id: string): void {
    this.models.delete(id);
  }
}
