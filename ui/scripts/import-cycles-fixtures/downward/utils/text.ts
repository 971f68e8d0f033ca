export type Title = string;
export const isBlank = (text: string) => text.trim() === "";
