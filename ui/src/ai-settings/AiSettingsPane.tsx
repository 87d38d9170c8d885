export function AiSettingsPane() {
  return <h3 className="mb-2 text-base font-semibold">AI</h3>;
}
