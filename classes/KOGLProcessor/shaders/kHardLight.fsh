// Hard light of the mask over the picture per channel (alpha too), applied by u_blendAlpha.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform sampler2D s_texMsk1;
uniform float u_blendAlpha;

float hardLight(float a, float b)
{
    return b < 0.5 ? 2.0 * a * b : 1.0 - 2.0 * (1.0 - a) * (1.0 - b);
}

void main()
{
    vec4 c = texture2D(s_texture, v_texCoord);
    vec4 m = texture2D(s_texMsk1, v_texCoord);
    vec4 h = vec4(hardLight(c.r, m.r), hardLight(c.g, m.g),
                  hardLight(c.b, m.b), hardLight(c.a, m.a));
    gl_FragColor = mix(c, h, u_blendAlpha);
}
