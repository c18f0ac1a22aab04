FROM golang:1.24-alpine AS builder
WORKDIR /app
COPY go.mod go.sum* ./
RUN go mod download
COPY . .
RUN CGO_ENABLED=0 go build -ldflags="-s -w" -o /server .

FROM alpine:latest
WORKDIR /app
COPY --from=builder /server .
EXPOSE 8080
CMD ["./server"]
